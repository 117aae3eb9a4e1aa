/*
 * Provides ticks, elapsed times, busy waits and time-out slots on two clocks, the kernel's
 * milliseconds and the FPGA's microseconds. Times are unsigned differences from a start tick, so
 * they survive one wrap of the counter. Several millisecond functions and WaitUs work with 16-bit
 * durations, while the slots and BusyWaitMs use all 32 bits.
 */
#include "firmware/driver/time_base.h"

#include "firmware/driver/board_driver.h"
#include "firmware/driver/fpga_reg.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CMsTimeBase, g_cMsTimeBase);
FW_OBJECT(CUsTimeBase, g_cUsTimeBase);

namespace {

struct STimeoutSlot {
  uint32_t ulStart;
  uint32_t ulLimit;
};

constexpr uint32_t kTimeoutSlots = 6;
FW_RAM STimeoutSlot g_TimeoutSlots[kTimeoutSlots];

// Slots count from 1; any other number gives null, which the callers turn into their failure
// value.
STimeoutSlot* Slot(uint32_t slot) { return slot >= 1 && slot <= kTimeoutSlots ? &g_TimeoutSlots[slot - 1] : nullptr; }

}  // namespace

// ---- millisecond base ----

uint32_t CMsTimeBase::MsDuration(uint32_t ms) { return ms & 0xFFFF; }
uint32_t CMsTimeBase::UsToMsDuration(uint32_t) { return 0; }

// Modulo 65536: start 0xFFF0 and now 0x0010 give 0x20, 32 ms. Longer spans lose their multiples of
// 65536.
uint32_t CMsTimeBase::ElapsedMs(uint32_t start, uint32_t now) { return ((now & 0xFFFF) - (start & 0xFFFF)) & 0xFFFF; }

uint32_t CMsTimeBase::ElapsedSeconds(uint32_t start, uint32_t now) { return ((now - start) / 1000) & 0xFFFF; }

uint32_t CMsTimeBase::WaitMs(uint32_t n) {
  // Longer waits are cut: 70000 becomes 4464 ms.
  const uint32_t limit = n & 0xFFFF;
  const uint32_t start = GetTickMs();
  uint32_t now = start;
  while (now - start < limit) now = GetTickMs();
  return now;
}

// ---- microsecond base ----

int32_t CUsTimeBase::InitUsTimer() {
  g_FpgaReg.LoadUsCounter(0xFFFFFFFF);
  return g_FpgaReg.StartUsCounter();
}

int32_t CUsTimeBase::StopUsTimer() { return g_FpgaReg.StopUsCounter(); }

// The tick begins again at 0, so start ticks taken earlier no longer measure anything.
int32_t CUsTimeBase::RestartUsTimer() {
  g_FpgaReg.StopUsCounter();
  g_FpgaReg.LoadUsCounter(0xFFFFFFFF);
  return g_FpgaReg.StartUsCounter();
}

uint32_t CUsTimeBase::GetTickUs() {
  uint32_t count = 0;
  g_FpgaReg.ReadUsCounter(&count);
  return ~count;  // the FPGA counts down from all ones
}

// Wraps above 4294967 ms.
uint32_t CUsTimeBase::MsToUs(uint32_t ms) { return ms * 1000; }
uint32_t CUsTimeBase::UsDuration(uint32_t us) { return us; }
uint32_t CUsTimeBase::ElapsedUs(uint32_t start, uint32_t now) { return now - start; }

// Reads the tick until it has moved `limit` on: the register-access layer
// takes the loop's reads of the counter's halves in one call, the counter
// counting down from the complement of the start tick.
uint32_t CUsTimeBase::WaitUs(uint32_t n) {
  const uint32_t limit = n & 0xFFFF;
  const uint32_t start = GetTickUs();
  // A zero wait returns without polling the counter.
  if (limit == 0) return start;
  return ~board::RegPollSplitDownCounter16(CFpgaReg::kBase + CFpgaReg::kRegUsCounterHigh,
                                           CFpgaReg::kBase + CFpgaReg::kRegUsCounterLow, ~start, limit);
}

// ---- time-out slots ----

int32_t StartTimeoutSlot(uint32_t slot, uint32_t limit_ms) {
  STimeoutSlot* s = Slot(slot);
  if (!s) return -1;
  s->ulStart = g_cMsTimeBase.GetTickMs();
  s->ulLimit = limit_ms;
  return 0;
}

uint32_t GetTimeoutRemaining(uint32_t slot) {
  STimeoutSlot* s = Slot(slot);
  if (!s) return 0;
  const uint32_t passed = g_cMsTimeBase.GetTickMs() - s->ulStart;
  // With a limit of 500 and 120 ms passed, 380 remain; the comparison keeps the subtraction from
  // going below 0 after expiry.
  return passed >= s->ulLimit ? 0 : s->ulLimit - passed;
}

// Running is -1; 0 means expired or an invalid slot.
int32_t IsTimeoutSlotRunning(uint32_t slot) {
  STimeoutSlot* s = Slot(slot);
  if (!s) return 0;
  return g_cMsTimeBase.GetTickMs() - s->ulStart < s->ulLimit ? -1 : 0;
}

// Takes the full 32-bit duration, unlike WaitMs.
int32_t BusyWaitMs(uint32_t n) {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  while (g_cMsTimeBase.GetTickMs() - start < n) {
  }
  return 0;
}

uint32_t GetSlotTickMs() { return g_cMsTimeBase.GetTickMs(); }

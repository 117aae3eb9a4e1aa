/*
 * Runs a free-running 32-bit counter and derives waits and elapsed times from it, once HrTimerInit
 * has started it.
 */
#include "firmware/driver/hrtimer.h"

#include "platform/cpu/bus.h"

namespace {

constexpr uint32_t kTim34 = 0x01C20014;
constexpr uint32_t kPrd34 = 0x01C2001C;
constexpr uint32_t kTcr = 0x01C20020;
constexpr uint32_t kTgcr = 0x01C20024;
constexpr uint32_t kTgcrTim34Rs = 1u << 1;
constexpr uint32_t kCountsPerUs = 24;
constexpr uint32_t kCountsPerMs = 24000;

}  // namespace

void HrTimerInit() {
  // The counter half stays in reset until its mode, period and start value are set.
  board::RegWrite32(kTgcr, board::RegRead32(kTgcr) & ~(kTgcrTim34Rs | 0xFF00u));
  board::RegWrite32(kTcr, (board::RegRead32(kTcr) & ~(3u << 22)) | 2u << 22);
  board::RegWrite32(kPrd34, 0xFFFFFFFF);
  board::RegWrite32(kTim34, 0);
  board::RegSetBits32(kTgcr, kTgcrTim34Rs);
}

void HrTimerStop() { board::RegClearBits32(kTgcr, kTgcrTim34Rs); }

uint32_t HrTimerRead() { return board::RegRead32(kTim34); }

void HrTimerWaitUs(uint32_t us) {
  const uint32_t start = HrTimerRead();
  // The product must fit 32 bits, so a wait is at most 178,956,970 us.
  board::RegPollCounter32(kTim34, start, us * kCountsPerUs);
}

uint32_t HrTimerElapsedMs(uint32_t stamp, uint32_t* now) {
  *now = HrTimerRead();
  // Unsigned subtraction survives one wrap of the counter, so intervals up to about 178 s come out
  // right.
  return (*now - stamp) / kCountsPerMs;
}

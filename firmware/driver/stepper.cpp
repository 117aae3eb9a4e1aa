/*
 * Runs stepper motion from the step interrupt: a start call sets direction, current, state and
 * power, then starts the pulse generator, and OnStepTick moves along the ramp table. Task code
 * asks for a deceleration by changing m_ulState, which it shares with the interrupt, and may then
 * busy-wait for the end. The base class decides the motion and reaches the hardware through
 * virtual calls, which the derived class turns into FPGA writes. Each stop is time-stamped,
 * because the next power-on keeps a minimum distance from it.
 */
#include "firmware/driver/stepper.h"

#include "firmware/driver/fan.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/irq_mask.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CStpmtr2Ph, g_StpFeed);
#if !MODEL_5310
FW_OBJECT(CStpmtr2Ph, g_StpSlitter);
#endif

FW_RAM int32_t g_lStpmOnSec;

#if MODEL_5310
FW_RAM uint32_t CStpmtr::m_ulStopTime;
#endif

namespace {

constexpr uint32_t kGeneratorHz = 60000000;
constexpr uint32_t kHoldOffMs = 50;
constexpr uint32_t kHoldMs = 50;
constexpr uint32_t kDecelLimitUs = 3000000;
constexpr uint32_t kCurrentSettleUs = 100;
constexpr uint32_t kDirectionSettleUs = 10;
constexpr uint32_t kPowerSettleUs = 2000;
constexpr uint32_t kHoldReleaseUs = 1000;
constexpr uint32_t kResetPulseUs = 10;

// Control register bits.
constexpr uint8_t kCtlLevel = 0x03;
constexpr uint8_t kCtlLevelSet = 1u << 2;
constexpr uint8_t kCtlDirection = 1u << 3;
constexpr uint8_t kCtlReset = 1u << 4;
constexpr uint8_t kCtlPower = 1u << 5;
constexpr uint8_t kCtlAux = 1u << 6;
constexpr uint8_t kCtlHold = 1u << 7;

// With remaining at 0, as in a run without a step limit, no deceleration is ever due.
bool DecelDue(int32_t decel_steps, uint32_t remaining) {
  return remaining != 0 && decel_steps >= static_cast<int32_t>(remaining);
}

}  // namespace

// ---- motion ----

CStpmtr::CStpmtr(const char* name)
    : m_pcName(name),
      m_ulCurrentLevel(0),
      m_ulRemaining(0),
      m_ulCountdown(0),
      m_lDecelSteps(0),
      m_ulRampIndex(0),
      m_ulUpCount(0),
      m_ulDownCount(0),
      m_ulAccelLimit(0),
      m_ulTriangular(0),
      m_pulUpTable(nullptr),
      m_pulDownTable(nullptr),
      m_ulPendingState(kStpNoPendingState),
      m_ulStopAtEnd(0),
      m_ulPowered(0),
      m_ulHoldOffMs(kHoldOffMs),
      m_ulHoldMs(kHoldMs),
      m_ulState(kStpStopped) {
  m_ulStopTime = 0;
}

void CStpmtr::StampStopTime() { m_ulStopTime = g_cUsTimeBase.GetTickUs(); }

// Counters, state and ramp index are set before StartPulses because the first step interrupt may
// use them at once. A refused direction or current level returns before any of them changes.
int32_t CStpmtr::StartRun(uint32_t first_period, uint32_t direction, uint32_t level, uint32_t steps, uint32_t state) {
  int32_t result = SetDirection(direction);
  if (result == 0) result = SetCurrent(level);
  if (result != 0) return result;
  m_ulRemaining = steps;
  m_ulState = state;
  m_ulRampIndex = 0;
  result = SetPower(1);
  if (result == 0) result = SetPeriod(first_period);
  if (result == 0) result = StartPulses();
  return result;
}

// A rate of 0 has no period: refused.
int32_t CStpmtr::StartConstant(uint32_t pulses_per_second, uint32_t direction, uint32_t level, uint32_t steps) {
  m_ulPendingState = kStpNoPendingState;
  if (pulses_per_second == 0) return -1;
  // The generator takes half periods: 1000 pulses per second gives 60000000 / 1000 / 2 = 30000
  // ticks.
  return StartRun(kGeneratorHz / pulses_per_second / 2, direction, level, steps, kStpConstant);
}

// The top index is itself read, so the table needs top_index + 1 entries, and it must stay valid
// for the whole run because the interrupt reads it through the pointer. The way down reuses the
// same entries, with m_lDecelSteps growing by one for each entry climbed.
int32_t CStpmtr::StartRamp(const uint32_t* table, uint32_t top_index, uint32_t direction, uint32_t level,
                           uint32_t steps, uint32_t ramp_mode) {
  // A request left over from an earlier run would otherwise be applied at the first step.
  m_ulPendingState = kStpNoPendingState;
  m_pulUpTable = m_pulDownTable = table;
  m_ulUpCount = m_ulDownCount = m_ulAccelLimit = top_index;
  m_lDecelSteps = 0;
  m_ulTriangular = 1;
  return StartRun(table[0], direction, level, steps, ramp_mode == 1 ? kStpRampHeld : kStpAccel);
}

int32_t CStpmtr::StartRampMove(const uint32_t* up_table, const uint32_t* down_table, uint32_t up_count,
                               uint32_t down_count, uint32_t direction, uint32_t level, uint32_t steps,
                               uint32_t ramp_mode) {
  m_ulPendingState = kStpNoPendingState;
  m_ulAccelLimit = up_count > down_count ? up_count : down_count;
  // With 40 entries up, 60 down and 80 steps, 80 < 100 selects the down table for both directions
  // and a limit of 60. A run without a step limit (0) also lands here when the counts are not both
  // 0.
  if (steps < up_count + down_count) {
    // Too short to reach the top: decelerate back along the entries used.
    const bool down_longer = down_count > up_count;
    m_pulUpTable = m_pulDownTable = down_longer ? down_table : up_table;
    m_ulUpCount = m_ulDownCount = m_ulAccelLimit;
    m_lDecelSteps = 0;
    m_ulTriangular = 1;
  } else {
    m_pulUpTable = up_table;
    m_pulDownTable = down_table;
    m_ulUpCount = up_count;
    m_ulDownCount = down_count;
    m_lDecelSteps = static_cast<int32_t>(down_count);
    m_ulTriangular = 0;
  }
  return StartRun(m_pulUpTable[0], direction, level, steps, ramp_mode == 1 ? kStpRampHeld : kStpAccel);
}

// The state changes first, so a step interrupt arriving before the pulses end finds no motion to
// advance. Power stays on; only StopAndHold removes it.
int32_t CStpmtr::Stop() {
  m_ulState = kStpStopped;
  const int32_t result = StopPulses();
  m_ulStopAtEnd = 0;
  StampStopTime();
  return result;
}

int32_t CStpmtr::StopAndHold() {
  m_ulState = kStpHolding;
  const int32_t result = StopPulses();
  StampStopTime();
  // WaitUs keeps only the low 16 bits of its argument. The default 50 ms is 50000 us and fits; a
  // hold time above 65 ms would be cut short.
  WaitUs(m_ulHoldMs * 1000);
  SetPower(0);
  m_ulStopAtEnd = 0;
  return result;
}

// Also called in interrupt context: the end flag is in place before the
// step tick can see the new state.
int32_t CStpmtr::BeginDecel() {
  if (m_ulState == kStpAccel || m_ulState == kStpTop) {
    m_ulStopAtEnd = 0;
    m_ulState = kStpDecel;
  }
  return 0;
}

// The stop itself happens later, inside the step interrupt, when OnDecelTick reaches the end of
// the ramp. In other states the request is ignored and still returns 0.
int32_t CStpmtr::BeginDecelStop() {
  if (m_ulState == kStpAccel || m_ulState == kStpTop) {
    m_ulStopAtEnd = 1;
    m_ulState = kStpDecel;
  }
  return 0;
}

int32_t CStpmtr::WaitStopped() {
  DisableIrq();  // no step between reading the ramp index and turning round
  if (m_ulState == kStpAccel) {
    // Back down along the entries used so far.
    m_pulDownTable = m_pulUpTable;
    // Down count, ramp index and deceleration steps now agree, so OnDecelTick ends at entry 0
    // whichever of the two indexes it uses.
    m_ulDownCount = m_ulRampIndex;
    m_lDecelSteps = static_cast<int32_t>(m_ulRampIndex);
    m_ulState = kStpDecel;
  } else if (m_ulState == kStpTop) {
    m_ulState = kStpDecel;
  }
  EnableIrq();
  const uint32_t start = g_cUsTimeBase.GetTickUs();
  // The interrupt ends this loop by leaving kStpDecel. If step interrupts stop coming, the time
  // limit ends it, and the result is still 0.
  while (m_ulState == kStpDecel) {
    if (g_cUsTimeBase.ElapsedUs(start, g_cUsTimeBase.GetTickUs()) >= kDecelLimitUs) break;
  }
  return 0;
}

int32_t CStpmtr::DecelAndHold() {
  WaitStopped();
  return StopAndHold();
}

int32_t CStpmtr::DecelAndStop() {
  WaitStopped();
  return Stop();
}

// Both counters stop at 0 instead of wrapping. A pending state lasts for one tick: it replaces the
// current state, except that a constant run discards it.
int32_t CStpmtr::OnStepTick() {
  if (m_ulRemaining != 0) --m_ulRemaining;
  if (m_ulCountdown != 0) --m_ulCountdown;
  if (m_ulPendingState != kStpNoPendingState) {
    if (m_ulState != kStpConstant) m_ulState = m_ulPendingState;
    m_ulPendingState = kStpNoPendingState;
  }
  switch (m_ulState) {
    case kStpConstant:
    case kStpRampHeld: return 0;
    case kStpAccel: return OnAccelTick();
    case kStpDecel: return OnDecelTick();
    case kStpTop: return OnConstantTick();
    default: return -1;
  }
}

// Reaching the top in the same tick replaces a deceleration just chosen;
// the top's tick then chooses it again at the next step.
int32_t CStpmtr::OnAccelTick() {
  if (DecelDue(m_lDecelSteps, m_ulRemaining)) m_ulState = kStpDecel;
  if (m_ulRampIndex < m_ulAccelLimit) {
    ++m_ulRampIndex;
    SetPeriod(m_pulUpTable[m_ulRampIndex]);
    if (m_ulTriangular) ++m_lDecelSteps;
  } else {
    m_ulState = kStpTop;
  }
  return 0;
}

// Serves kStpTop, not kStpConstant: it watches for the point where the steps left no longer exceed
// those needed to slow down.
int32_t CStpmtr::OnConstantTick() {
  if (DecelDue(m_lDecelSteps, m_ulRemaining)) m_ulState = kStpDecel;
  return 0;
}

// From three deceleration steps the ticks load entries 2, 1 and 0, and the third also ends the
// ramp. Starting with no steps left loads nothing and ends at once. Without the stop flag the
// motor keeps running at the last period loaded.
int32_t CStpmtr::OnDecelTick() {
  if (m_lDecelSteps > 0) {
    --m_lDecelSteps;
    const uint32_t index = m_ulTriangular ? --m_ulRampIndex : --m_ulDownCount;
    SetPeriod(m_pulDownTable[index]);
  }
  if (m_lDecelSteps == 0) {
    if (m_ulStopAtEnd == 1) {
      Stop();
    } else {
      m_ulState = kStpConstant;
    }
  }
  return 0;
}

// ---- driver on the FPGA ----

CStpmtr2Ph::CStpmtr2Ph(const char* name, uint32_t control_register, uint32_t pulse_channel, uint32_t direction_sense)
    : CStpmtr(name),
      m_ucControl(kCtlReset),
      m_ulControlRegister(control_register),
      m_ulChannel(pulse_channel),
      m_ulDirectionSense(direction_sense),
      m_ulHold(0) {
  // The reset bit stays in the shadow byte through all other changes until ResetDriver clears it.
  WriteControl();
}

int32_t CStpmtr2Ph::WriteControl() { return g_FpgaReg.Write(m_ulControlRegister, m_ucControl); }

// The register is always written whole from the shadow byte, so bits not named here keep their
// value. Clearing comes before setting: shadow 0x23 with current level 1 becomes (0x23 & ~0x03) |
// 0x05 = 0x25.
int32_t CStpmtr2Ph::ChangeControl(uint8_t clear, uint8_t set) {
  m_ucControl = static_cast<uint8_t>((m_ucControl & ~clear) | set);
  return WriteControl();
}

int32_t CStpmtr2Ph::SetCurrentLevel(uint8_t level) { return ChangeControl(kCtlLevel, level | kCtlLevelSet); }
int32_t CStpmtr2Ph::SetCurrent0() { return SetCurrentLevel(0); }
int32_t CStpmtr2Ph::SetCurrent1() { return SetCurrentLevel(1); }
int32_t CStpmtr2Ph::SetCurrent2() { return SetCurrentLevel(2); }
int32_t CStpmtr2Ph::SetCurrent3() { return SetCurrentLevel(3); }

int32_t CStpmtr2Ph::SetCurrent(uint32_t level) {
  int32_t result;
  switch (level) {
    case 0: result = SetCurrent0(); break;
    case 1: result = SetCurrent1(); break;
    case 2: result = SetCurrent2(); break;
    case 3: result = SetCurrent3(); break;
    default: return -2;
  }
  if (result != 0) return result;
  m_ulCurrentLevel = level;
  // With hold on, the settling time is skipped; StartPulses then releases the hold, which brings
  // its own longer wait.
  if (m_ulHold == 0) WaitUs(kCurrentSettleUs);
  return 0;
}

int32_t CStpmtr2Ph::SetDirection(uint32_t direction) {
  if (direction > 1) return -2;
  // The bit is set when direction and sense differ, 0 with 1 or 1 with 0, and cleared when they
  // are equal.
  const int32_t result = (direction == 0) == (m_ulDirectionSense == 1) ? DirBitOn() : DirBitOff();
  WaitUs(kDirectionSettleUs);
  return result;
}

int32_t CStpmtr2Ph::DirBitOn() { return ChangeControl(0, kCtlDirection); }
int32_t CStpmtr2Ph::DirBitOff() { return ChangeControl(kCtlDirection, 0); }

int32_t CStpmtr2Ph::SetPower(uint32_t on) {
  switch (on) {
    case 1: return PowerOn();
    case 0: return PowerOff();
    default: return -2;
  }
}

// Channel 0's power bit powers both drivers (the model 5310 has only that
// one).
bool CStpmtr2Ph::DrivesPower() const { return kModel5310 || m_ulChannel == 0; }

// Waits until the hold-off time since the last stop has passed, then lets the supply settle if the
// motor was off. A channel that does not drive the power only records the request, so its motor
// depends on channel 0 being on.
int32_t CStpmtr2Ph::PowerOn() {
  const uint32_t hold_off_us = m_ulHoldOffMs * 1000;
  while (g_cUsTimeBase.ElapsedUs(m_ulStopTime, g_cUsTimeBase.GetTickUs()) < hold_off_us) {
  }
  int32_t result = 0;
  if (DrivesPower()) {
    result = ChangeControl(0, kCtlPower);
    if (m_ulPowered == 0) WaitUs(kPowerSettleUs);
    g_StepperFan.On();
  }
  m_ulPowered = 1;
  return result;
}

int32_t CStpmtr2Ph::PowerOff() {
  int32_t result = 0;
  if (DrivesPower()) {
    result = ChangeControl(kCtlPower, 0);
    g_StepperFan.Off();
  }
  m_ulPowered = 0;
  return result;
}

int32_t CStpmtr2Ph::SetAuxBit(uint32_t on) {
  switch (on) {
    case 1: return AuxBitOn();
    case 0: return AuxBitOff();
    default: return -2;
  }
}

int32_t CStpmtr2Ph::AuxBitOn() { return ChangeControl(0, kCtlAux); }
int32_t CStpmtr2Ph::AuxBitOff() { return ChangeControl(kCtlAux, 0); }

int32_t CStpmtr2Ph::SetHold(uint32_t on) {
  if (on > 1) return -2;
  const int32_t result = on ? ChangeControl(0, kCtlHold) : ChangeControl(kCtlHold, 0);
  // Only a real change from on to off needs the release time.
  if (m_ulHold == 1 && on == 0) WaitUs(kHoldReleaseUs);
  m_ulHold = on;
  return result;
}

// The release is written even if setting the bit failed, and the first failure is the one
// returned.
int32_t CStpmtr2Ph::ResetDriver() {
  int32_t result = ChangeControl(0, kCtlReset);
  WaitUs(kResetPulseUs);
  const int32_t release = ChangeControl(kCtlReset, 0);
  return result != 0 ? result : release;
}

int32_t CStpmtr2Ph::SetPeriod(uint32_t half_period) { return g_FpgaReg.SetStepperPeriod(m_ulChannel, half_period); }

int32_t CStpmtr2Ph::StartPulses() {
  // The release wait inside SetHold has to pass before the first pulse.
  if (m_ulHold == 1) SetHold(0);
  return g_FpgaReg.StrobeStepper(m_ulChannel, 0);
}

int32_t CStpmtr2Ph::StopPulses() { return g_FpgaReg.StrobeStepper(m_ulChannel, 1); }

/*
 * Moves the paper by starting the stepper for a computed number of pulses and counting the
 * position along in the step interrupt. Each move sets a target, and Start derives the direction,
 * the signed increment and the pulse count before it picks ramp tables by the speed profile.
 * OnStepTick then advances the position and stops the stepper at the target. The moving flag links
 * both sides: ticks count while it is set, and every way of ending a move clears it. Count mode
 * and profile must be set before the move they are meant for.
 */
#include "firmware/driver/feed_position.h"

#include "firmware/base/model.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CFeedPosition, g_FeedPosition);

namespace {

constexpr uint32_t kDefaultProfile = 5;
constexpr uint32_t kCountModes = 4;
constexpr uint32_t kForward = 0;
constexpr uint32_t kBackward = 1;
#if !MODEL_5310
constexpr uint32_t kConstantProfileRate = 1000;  // profile 0
#endif
constexpr uint32_t kAccelerate = 0;

// By count mode: steps a pulse counts for (as a group of pulses).
struct SCountMode {
  uint32_t ulStepSize;
  uint32_t ulPulsesPerCount;
};
// In mode 0 one pulse is worth two steps; in modes 2 and 3 it takes two or four pulses to make one
// step.
constexpr SCountMode kCountModeTable[kCountModes] = {{2, 1}, {1, 1}, {1, 2}, {1, 4}};

uint32_t StepsToPulses(uint32_t steps, uint32_t count_mode) {
  // 100 steps become 50, 100, 200 and 400 pulses in modes 0 to 3. This must agree with the count
  // mode table, or the stepper's pulse count and the counted position drift apart.
  return count_mode == 0 ? steps / 2 : steps * kCountModeTable[count_mode].ulPulsesPerCount;
}

struct SRampPair {
  CRampTable* pcUp;
  CRampTable* pcDown;
};

// The up and down tables of a ramp-move profile; none for another profile.
bool RampPair(uint32_t profile, SRampPair* pair) {
  switch (profile) {
    case 1: *pair = {&g_cRampFeed1Up, &g_cRampFeed1Down}; return true;
    case 2: *pair = {&g_cRampFeed2Up, &g_cRampFeed2Down}; return true;
    case 3: *pair = {&g_cRampFeed3Up, &g_cRampFeed3Down}; return true;
    case 4: *pair = {&g_cRampFeed4Up, &g_cRampFeed4Down}; return true;
    case 7: *pair = {&g_cRampPaperFeedBackUp, &g_cRampPaperFeedBackDown}; return true;
    case 8: *pair = {&g_cRampChadCutPosiUp, &g_cRampChadCutPosiDown}; return true;
    case 9: *pair = {&g_cRampPageCutPosiUp, &g_cRampPageCutPosiDown}; return true;
    case 10: *pair = {&g_cRampNextPrintPosiUp, &g_cRampNextPrintPosiDown}; return true;
#if !MODEL_5310
    case 20: *pair = {&g_cRampPaperFeedBackPanUp, &g_cRampPaperFeedBackPanDown}; return true;
    case 21: *pair = {&g_cRampPageCutPosiPanUp, &g_cRampPageCutPosiPanDown}; return true;
    case 22: *pair = {&g_cRampNextPrintPosiPanUp, &g_cRampNextPrintPosiPanDown}; return true;
#endif
    default: return false;
  }
}

// The table of a single-ramp profile; null for another profile.
CRampTable* SingleRamp(uint32_t profile) {
  switch (profile) {
    case 5: return &g_cRampFeedSearch;
#if !MODEL_5310
    case 11: return &g_cRampSlittingMain;
    case 12: return &g_cRampKnockMain;
    case 13: return &g_cRampExtraFeedMain;
#endif
    default: return nullptr;
  }
}

}  // namespace

CFeedPosition::CFeedPosition(CStpmtr* stepper)
    : m_lPosition(0),
      m_lTarget(0),
      m_ulMoving(0),
      m_ulCountMode(0),
      m_ulSpeedProfile(kDefaultProfile),
      m_ulFreeRun(0),
      m_lIncrement(0),
      m_ulStepSize(kCountModeTable[0].ulStepSize),
      m_ulDirection(kForward),
      m_ulPulseCount(0),
      m_ulPulsesPerCount(kCountModeTable[0].ulPulsesPerCount),
      m_pcStepper(stepper) {}

// The count mode is kept as well, and the stepper gets no stop command from here.
int32_t CFeedPosition::Reset() {
  m_lTarget = 0;
  m_ulMoving = 0;
  m_ulSpeedProfile = kDefaultProfile;
  m_ulFreeRun = 0;
  return 0;
}

int32_t CFeedPosition::SetParam(uint32_t id, uint32_t value) {
  switch (id) {
    case kParamCountMode:
      // A mode without a pulse scaling would make moves of unknown length.
      if (value >= kCountModes) return -1;
      m_ulCountMode = value;
      m_ulStepSize = kCountModeTable[value].ulStepSize;
      m_ulPulsesPerCount = kCountModeTable[value].ulPulsesPerCount;
      return 0;
    // Any value is accepted here; a profile without a ramp shows up as -1 when the next move
    // starts.
    case kParamSpeedProfile: m_ulSpeedProfile = value; return 0;
    case kParamFreeRun: m_ulFreeRun = value; return 0;
    default: return 0;
  }
}

int32_t CFeedPosition::SetPosition(uint32_t lines) {
  m_lPosition = static_cast<int32_t>(LinesToSteps(lines));
  return 0;
}

int32_t CFeedPosition::GetPosition(uint32_t* lines) {
  *lines = StepsToLines(static_cast<uint32_t>(m_lPosition));
  return 0;
}

int32_t CFeedPosition::GetPositionRaw(int32_t* steps) {
  *steps = m_lPosition;
  return 0;
}

int32_t CFeedPosition::GetDistanceToTarget(uint32_t* steps) {
  // The position is read once, so a tick between the subtraction and the sign test cannot mix two
  // distances.
  const int32_t distance = m_lTarget - m_lPosition;
  *steps = static_cast<uint32_t>(distance < 0 ? -distance : distance);
  return 0;
}

int32_t CFeedPosition::MoveBy(int32_t steps) {
  m_ulMoving = 1;
  m_lTarget = m_lPosition + steps;
  // Negating as unsigned keeps the magnitude defined even for the most negative step count.
  const uint32_t distance = steps < 0 ? 0u - static_cast<uint32_t>(steps) : static_cast<uint32_t>(steps);
  return Start(steps < 1 ? kBackward : kForward, distance);
}

int32_t CFeedPosition::MoveByLines(int32_t lines) {
  const uint32_t magnitude = lines < 0 ? 0u - static_cast<uint32_t>(lines) : static_cast<uint32_t>(lines);
  // The magnitude is converted and the sign put back afterwards, so a move forward and one back by
  // the same number of lines cancel exactly.
  const int32_t steps = static_cast<int32_t>(LinesToSteps(magnitude));
  return MoveBy(lines < 0 ? -steps : steps);
}

int32_t CFeedPosition::MoveTo(uint32_t lines, uint32_t offset_lines) {
  m_ulMoving = 1;
  // The lines are added before the conversion so that rounding happens once. At 2.5 steps per
  // line, 1 and 2 lines convert to 2 and 4 steps, but 3 lines convert to 8.
  m_lTarget = static_cast<int32_t>(LinesToSteps(lines + offset_lines));
  // Already at the target: the stepper is stopped explicitly, whereas a MoveBy of 0 ends without a
  // call to it.
  if (m_lTarget == m_lPosition) {
    m_ulMoving = 0;
    return m_pcStepper->Stop();
  }
  const bool backward = m_lTarget < m_lPosition;
  const uint32_t distance = static_cast<uint32_t>(backward ? m_lPosition - m_lTarget : m_lTarget - m_lPosition);
  return Start(backward ? kBackward : kForward, distance);
}

// Target, direction, increment and pulse count are in place before the
// stepper starts, so its first tick sees the move complete.
int32_t CFeedPosition::Start(uint32_t direction, uint32_t distance_steps) {
  m_ulDirection = direction;
  m_lIncrement = direction == kBackward ? -static_cast<int32_t>(m_ulStepSize) : static_cast<int32_t>(m_ulStepSize);
  // Drops a partly counted step of an earlier move, which would otherwise make the first step of
  // this one too short.
  m_ulPulseCount = 0;
  const uint32_t pulses = StepsToPulses(distance_steps, m_ulCountMode);
  // Besides a distance of 0, a single step in mode 0 ends here, since 1 / 2 is 0 pulses.
  if (pulses == 0) {
    m_ulMoving = 0;
    return 0;
  }
  const int32_t result = StartStepper(pulses);
  // Without this a refused start would leave IsMoving at 1 with no tick to clear it.
  if (result != 0) m_ulMoving = 0;
  return result;
}

int32_t CFeedPosition::StartStepper(uint32_t pulses) {
#if !MODEL_5310
  if (m_ulSpeedProfile == 0) {
    return m_pcStepper->StartConstant(kConstantProfileRate, m_ulDirection, m_ulCountMode, pulses);
  }
#endif
  SRampPair pair;
  // These profiles need both tables: one to speed up and one to slow down within the given pulses.
  if (RampPair(m_ulSpeedProfile, &pair)) {
    uint32_t *up = nullptr, *down = nullptr;
    uint32_t up_count = 0, down_count = 0;
    pair.pcUp->GetTable(&up);
    pair.pcDown->GetTable(&down);
    pair.pcUp->GetCount(&up_count);
    pair.pcDown->GetCount(&down_count);
    return m_pcStepper->StartRampMove(up, down, up_count, down_count, m_ulDirection, m_ulCountMode, pulses,
                                      kAccelerate);
  }
  if (CRampTable* ramp = SingleRamp(m_ulSpeedProfile)) {
    uint32_t* table = nullptr;
    uint32_t count = 0;
    ramp->GetTable(&table);
    ramp->GetCount(&count);
    return m_pcStepper->StartRamp(table, count, m_ulDirection, m_ulCountMode, pulses, kAccelerate);
  }
  // No table matches, so the stepper is not started and Start clears the moving flag.
  return -1;
}

void CFeedPosition::OnStepTick() {
  if (m_ulMoving == 0) return;
  // In mode 3, pulses 1 to 3 return here and the fourth moves the position by one step.
  if (++m_ulPulseCount < m_ulPulsesPerCount) return;
  m_ulPulseCount = 0;
  m_lPosition = m_lPosition + m_lIncrement;
  // In free run the position keeps counting, but passing the target does not end the move.
  if (m_ulFreeRun != 0) return;
  // The comparison allows overshoot because a step size of 2 can jump an odd target, as from 4 to
  // 6 past 5.
  const bool reached = m_lIncrement < 0 ? m_lPosition <= m_lTarget : m_lPosition >= m_lTarget;
  if (reached) Stop();
}

int32_t CFeedPosition::StopHold() {
  m_ulMoving = 0;
  return m_pcStepper->StopAndHold();
}

int32_t CFeedPosition::Stop() {
  // Cleared before the stepper call, so a tick that still arrives in between no longer changes the
  // position.
  m_ulMoving = 0;
  return m_pcStepper->Stop();
}

int32_t CFeedPosition::ClearMoving() {
  m_ulMoving = 0;
  return 0;
}

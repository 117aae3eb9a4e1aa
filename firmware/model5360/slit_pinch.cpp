/*
 * Moves the slit pinch roller between its two ends and keeps track of where it is. StartMove
 * checks the request, loads the arrival sequence and starts the motor; PollMove then samples the
 * destination's sensor through SequenceSeen and brakes once the sequence is complete. Move wraps
 * both in a blocking loop. A time-out, or both sensors on at once, sets a latch that makes later
 * starts and polls fail.
 */
#include "firmware/model5360/slit_pinch.h"

#include "firmware/core/error_status.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CSlitPinch, g_cSlitPinch);

namespace {

constexpr uint32_t kTimeLimitMs = 3000;
constexpr uint32_t kDuty = 100;
constexpr uint32_t kErrorUp = 0x2300;
constexpr uint32_t kErrorDown = 0x2320;
constexpr uint32_t kErrorBothSensors = 0x3060;

// Poll steps.
constexpr uint16_t kStepIdle = 0;
constexpr uint16_t kStepWatch = 100;
constexpr uint16_t kStepArrived = 200;

// The arrival: the destination's sensor off three times at least 5 ms
// apart, then on once.
struct SStage {
  int32_t lLevel;
  uint32_t ulIntervalUs;
  uint32_t ulSamples;
};
// The off samples show that the sensor can change before its on level is taken as the arrival. At
// the earliest they fall at about 0, 5 and 10 ms, with the on sample about 1 ms later.
constexpr SStage kArrival[] = {{0, 5000, 3}, {1, 1000, 1}};

bool IsOn(CBinarySensor* sensor) {
  uint32_t level = 0;
  return sensor->Read(&level) == 0 && level == 1;
}

}  // namespace

CSlitPinch::CSlitPinch()
    : m_ulMatches(0),
      m_ulSampleDue(0),
      m_ulLastSample(0),
      m_ulStage(0),
      m_ulStageCount(0),
      m_ulStartTick(0),
      m_ulTimeLimitMs(kTimeLimitMs),
      m_usPosition(kSlitPinchUndefined),
      m_usTarget(kSlitPinchUndefined),
      m_usPollStep(kStepIdle),
      m_pcWatched(&g_SensorSlitPinchUp),
      m_pcUp(&g_SensorSlitPinchUp),
      m_pcDown(&g_SensorSlitPinchDown),
      m_pcMotor(&g_ChopSlitPinch),
      m_ulErrorLatch(0),
      m_ulUpError(kErrorUp),
      m_ulDownError(kErrorDown),
      m_sTimes{0, 0} {
  for (uint32_t i = 0; i < kStages; ++i) {
    m_alLevel[i] = -1;
    m_aulIntervalUs[i] = 0;
    m_aulSamples[i] = 1;
  }
}

int32_t CSlitPinch::StartMove(uint32_t target) {
  if (m_ulErrorLatch != 0 || (target != kSlitPinchUp && target != kSlitPinchDown)) return -1;
  if (m_usPosition == kSlitPinchUndefined) {
    // The sensors may already tell where the roller is.
    const bool up = IsOn(m_pcUp);
    const bool down = IsOn(m_pcDown);
    if (up && down) {
      m_ulErrorLatch = 1;
      g_cErrorStatus.Raise(kErrorBothSensors, 0, 0);
      return -1;
    }
    // Exactly one sensor must be on, and it must be the destination's, for the move to be skipped.
    // Otherwise the position stays undefined and the motor runs.
    if (up != down && (target == kSlitPinchUp ? up : down)) m_usPosition = static_cast<uint16_t>(target);
  }
  m_usTarget = static_cast<uint16_t>(target);
  // Already there: the idle step makes the next PollMove report done without touching the motor.
  if (m_usPosition == target) {
    m_usPollStep = kStepIdle;
    return 0;
  }

  m_pcMotor->SetDuty(kDuty);
  m_pcWatched = target == kSlitPinchUp ? m_pcUp : m_pcDown;
  m_ulStageCount = sizeof kArrival / sizeof kArrival[0];
  for (uint32_t i = 0; i < m_ulStageCount; ++i) {
    m_alLevel[i] = kArrival[i].lLevel;
    m_aulIntervalUs[i] = kArrival[i].ulIntervalUs;
    m_aulSamples[i] = kArrival[i].ulSamples;
  }
  m_ulStage = 0;
  m_ulMatches = 0;
  m_ulLastSample = g_cUsTimeBase.GetTickUs();
  // Makes the first poll sample at once instead of waiting out the first interval.
  m_ulSampleDue = 1;
  m_ulStartTick = g_cMsTimeBase.GetTickMs();
  m_usPollStep = kStepWatch;
  return target == kSlitPinchUp ? m_pcMotor->Reverse() : m_pcMotor->Forward();
}

// Takes at most one sample per interval. A wrong level restarts the count of the current stage
// only; stages already passed stay passed.
bool CSlitPinch::SequenceSeen() {
  const uint32_t now = g_cUsTimeBase.GetTickUs();
  if (g_cUsTimeBase.ElapsedUs(m_ulLastSample, now) >= m_aulIntervalUs[m_ulStage]) m_ulSampleDue = 1;
  if (m_ulSampleDue == 0) return false;
  m_ulSampleDue = 0;
  m_ulLastSample = now;
  uint32_t level = 0;
  if (m_pcWatched->Read(&level) != 0) return false;
  if (static_cast<int32_t>(level) != m_alLevel[m_ulStage]) {
    m_ulMatches = 0;
    return false;
  }
  if (++m_ulMatches < m_aulSamples[m_ulStage]) return false;
  m_ulMatches = 0;
  return ++m_ulStage >= m_ulStageCount;
}

// With no move under way it reports done and 0. Arrival is handled one poll after the sequence
// completes, and that first poll still checks the time limit.
int32_t CSlitPinch::PollMove(uint32_t* done) {
  if (m_ulErrorLatch != 0) {
    *done = 1;
    return -1;
  }
  *done = 0;
  switch (m_usPollStep) {
    case kStepWatch:
      if (SequenceSeen()) m_usPollStep = kStepArrived;
      break;
    case kStepArrived:
      m_pcMotor->Brake();
      // Must come before RecordMoveTime, which picks the up or down slot from the position.
      m_usPosition = m_usTarget;
      RecordMoveTime(g_cMsTimeBase.ElapsedMs(m_ulStartTick, g_cMsTimeBase.GetTickMs()) & 0xFFFF);
      m_usPollStep = kStepIdle;
      *done = 1;
      return 0;
    default: *done = 1; return 0;
  }
  // The limit itself still passes: 3000 ms is accepted, 3001 fails.
  if (g_cMsTimeBase.ElapsedMs(m_ulStartTick, g_cMsTimeBase.GetTickMs()) > m_ulTimeLimitMs) {
    g_cErrorStatus.Raise(m_usTarget == kSlitPinchUp ? m_ulUpError : m_ulDownError, 0, 0);
    Fail();
    *done = 1;
    return -1;
  }
  return 0;
}

// The roller may have stopped anywhere between its ends, so the position is given up along with
// the move.
void CSlitPinch::Fail() {
  m_pcMotor->Stop();
  m_ulErrorLatch = 1;
  m_usPosition = kSlitPinchUndefined;
  m_usPollStep = kStepIdle;
}

// Blocks the caller until arrival or failure; the time limit in PollMove bounds the wait.
int32_t CSlitPinch::Move(uint32_t target) {
  if (StartMove(target) != 0) return -1;
  uint32_t done = 0;
  int32_t result = 0;
  while (result == 0 && done == 0) result = PollMove(&done);
  return result;
}

int32_t CSlitPinch::Stop() {
  m_pcMotor->Stop();
  // During a move the position still names the old end, so it differs from the target exactly when
  // the arrival was not confirmed.
  if (m_usPosition != m_usTarget) m_usPosition = kSlitPinchUndefined;
  return 0;
}

int32_t CSlitPinch::GetPosition(uint32_t* position) const {
  *position = m_usPosition;
  return 0;
}

void CSlitPinch::RecordMoveTime(uint32_t ms) {
  if (m_usPosition == kSlitPinchUp) {
    m_sTimes.usUp = static_cast<uint16_t>(ms);
  } else {
    m_sTimes.usDown = static_cast<uint16_t>(ms);
  }
}

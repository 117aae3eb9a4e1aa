/*
 * Moves the cam by picking a profile for the pair (current position, target) and polling it to its
 * end. StartMove resets the per-move state, makes the position unknown and starts the encoder and
 * motor; PollMove then has MoveStep watch the sensor, and it sets the position again only on
 * arrival. Move wraps the two in a busy loop. Positions are not measured during a move, so the
 * outcome rests on the sensor stages being seen in order. A timeout sets a latch that blocks
 * further starts and makes further polls report failure.
 */
#include "firmware/mechanism/hproll.h"

#include <initializer_list>

#include "firmware/core/error_status.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CHProll, g_cHProll);

namespace {

constexpr uint32_t kForward = 1;
constexpr uint32_t kReverse = 2;
constexpr uint32_t kLeft = 0;
constexpr uint32_t kRight = 1;
constexpr uint32_t kBoth = 2;

struct SStage {
  int32_t lLevel;
  uint32_t ulIntervalUs;
  uint32_t ulSamples;
};

// Every level is preset to -1 because 0 is a real sensor level; zero-filled slots would look like
// further stages to wait for. The stages given overwrite the first slots and the next -1 ends the
// list, so at most kHProllStages of them fit.
constexpr SHProllProfile Profile(uint32_t start_duty, uint32_t raised_duty, uint32_t step_up, uint32_t raise_stage,
                                 uint32_t direction, uint32_t sensor, uint32_t min_time_ms, uint32_t overrun,
                                 std::initializer_list<SStage> stages) {
  SHProllProfile p{start_duty, raised_duty, step_up, raise_stage, direction, sensor, min_time_ms, overrun, {}, {}, {}};
  for (uint32_t i = 0; i < kHProllStages; ++i) p.alLevel[i] = -1;
  uint32_t i = 0;
  for (const SStage& s : stages) {
    p.alLevel[i] = s.lLevel;
    p.aulIntervalUs[i] = s.ulIntervalUs;
    p.aulSamples[i] = s.ulSamples;
    ++i;
  }
  return p;
}

constexpr SHProllProfile kNone = Profile(0, 0, 0, 0, kReverse, kLeft, 0, 0, {});

constexpr uint32_t kTimeoutMs = 2999;  // more than this fails
constexpr uint32_t kFirstStepUpMs = 1000;
constexpr uint32_t kStepUpEveryMs = 1000;
constexpr uint32_t kMaxStepUps = 2;
constexpr uint32_t kMaxDuty = 100;
constexpr uint32_t kStopBrakeMs = 100;
constexpr uint32_t kErrorMoveHome = 0x2000;  // + 0x20 per target position
constexpr uint32_t kErrorStepPerPosition = 0x20;

}  // namespace

// Read a row as one journey. Home to Pos4 starts in reverse at duty 50, ignores the right sensor
// for the first 50 ms, then wants the levels 1, 0, 1, 0, 1, 0 in turn. After five stages the duty
// goes to 80, and once the sixth is confirmed the cam runs on for 68 encoder counts before the
// brake.
const SHProllProfile g_sHProllProfileTable[6][6] = {
    // from Home
    {kNone, Profile(50, 50, 10, 0, kReverse, kRight, 50, 40, {{1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 50, 10, 0, kReverse, kRight, 50, 0, {{1, 5000, 3}, {0, 5000, 3}, {1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 50, 10, 0, kReverse, kLeft, 200, 0, {{1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 80, 10, 5, kReverse, kRight, 50, 68,
             {{1, 5000, 3}, {0, 5000, 3}, {1, 5000, 3}, {0, 5000, 3}, {1, 5000, 3}, {0, 1000, 3}}),
     kNone},
    // from Pos1
    {Profile(50, 50, 10, 0, kForward, kLeft, 50, 0, {{0, 1000, 3}}), kNone,
     Profile(50, 50, 10, 0, kReverse, kRight, 60, 0, {{1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 50, 10, 0, kReverse, kLeft, 125, 0, {{0, 1000, 3}}),
     Profile(50, 80, 10, 3, kReverse, kRight, 60, 68, {{1, 5000, 3}, {0, 5000, 3}, {1, 5000, 3}, {0, 1000, 3}}), kNone},
    // from Pos2
    {Profile(80, 80, 10, 0, kForward, kLeft, 85, 0, {{0, 1000, 3}}),
     Profile(80, 80, 10, 0, kForward, kRight, 50, 0, {{1, 5000, 3}, {0, 1000, 3}}), kNone,
     Profile(50, 50, 10, 0, kReverse, kLeft, 50, 0, {{0, 1000, 3}}),
     Profile(50, 80, 10, 1, kReverse, kRight, 70, 68, {{1, 5000, 3}, {0, 1000, 3}}), kNone},
    // from Pos3
    {Profile(50, 80, 10, 1, kForward, kLeft, 150, 0, {{1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 80, 10, 1, kForward, kRight, 70, 0, {{0, 5000, 3}, {1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 50, 10, 0, kForward, kRight, 40, 55, {{0, 1000, 3}}), kNone,
     Profile(80, 80, 10, 0, kReverse, kRight, 50, 68, {{0, 1000, 3}}), kNone},
    // from Pos4
    {Profile(50, 80, 10, 2, kForward, kLeft, 140, 0, {{0, 5000, 3}, {1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 80, 10, 2, kForward, kRight, 160, 0, {{1, 5000, 3}, {0, 5000, 3}, {1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 50, 10, 0, kForward, kRight, 160, 55, {{1, 5000, 3}, {0, 1000, 3}}),
     Profile(50, 50, 10, 0, kForward, kLeft, 50, 0, {{0, 1000, 3}}), kNone, kNone},
    // from an unknown position only Home is reached
    {Profile(50, 50, 10, 0, kForward, kBoth, 30, 0, {{0, 1000, 3}}), kNone, kNone, kNone, kNone, kNone},
};

namespace {

// With the position unknown, only the Home column of this row holds stages, so a move to Home has
// to come before any other.
constexpr uint32_t kUnknownRow = 5;

// The slot of a pair from -> to (from != to) among the 20 transition times.
uint32_t TransitionSlot(int32_t from, int32_t to) {
  // Each start position owns four slots, because the pair with itself is left out and targets
  // above it close up by one. From 2 to 1 gives 8 + 1 = 9, from 2 to 4 gives 8 + 3 = 11, and the
  // last, from 4 to 3, is 19. An unknown start (-1) has no slot and must not be passed.
  return static_cast<uint32_t>(from) * 4 + static_cast<uint32_t>(to > from ? to - 1 : to);
}

uint32_t MsSince(uint32_t tick) { return g_cMsTimeBase.ElapsedMs(tick, g_cMsTimeBase.GetTickMs()); }

}  // namespace

// The position starts unknown and the target is Home, so the two differ and nothing counts as
// arrived before a move has been made.
CHProll::CHProll()
    : m_apRows{g_sHProllProfileTable[0], g_sHProllProfileTable[1], g_sHProllProfileTable[2],
               g_sHProllProfileTable[3], g_sHProllProfileTable[4], g_sHProllProfileTable[5]},
      m_pcMotor(&g_ChopHProll),
      m_pcLeft(&g_SensorHeadProllL),
      m_pcRight(&g_SensorHeadProllR),
      m_lCurrent(kHProllUnknown),
      m_lTarget(kHProllHome),
      m_lPrevious(kHProllUnknown),
      m_ulStartTick(0),
      m_ulSampleTime(0),
      m_ulTimeoutTick(0),
      m_ulErrorLatch(0),
      m_ulLastMoveTime(0),
      m_pProfile(&g_sHProllProfileTable[0][0]),
      m_ulStage(0),
      m_ulMatches(0),
      m_ulDuty(0),
      m_ulStepUps(0),
      m_ulStagesDone(0),
      m_ulEndCount(0),
      m_ulNextStepUp(kFirstStepUpMs),
      m_ausTransitionMs() {}

// Returns 0 on each path, even when nothing was started; the outcome comes only from PollMove.
// While the latch is set, target and profile stay as they were.
int32_t CHProll::StartMove(int32_t target) {
  if (m_ulErrorLatch != 0) return 0;
  m_lTarget = target;
  m_pProfile = &m_apRows[m_lCurrent == kHProllUnknown ? kUnknownRow : static_cast<uint32_t>(m_lCurrent)][target];
  m_ulStage = 0;
  m_ulMatches = 0;
  m_ulStagesDone = 0;
  m_ulEndCount = 0;
  m_ulStepUps = 0;
  m_ulNextStepUp = kFirstStepUpMs;
  m_ulDuty = m_pProfile->ulStartDuty;

  if (target == kHProllHome) {
    uint32_t left = 0, right = 0;
    // Both sensors are read, left first, whatever the first read gives: a
    // failed read raises the sensor's error.
    const bool left_read = m_pcLeft->Read(&left) == 0;
    const bool right_read = m_pcRight->Read(&right) == 0;
    // One successful read is enough, since both variables start at 0. If this finds the cam at
    // Home, the profile chosen above goes unused, because the target is Home too.
    if ((left_read || right_read) && left == 0 && right == 0) m_lCurrent = kHProllHome;
  }
  // Already there: the motor is left alone and the first PollMove reports done with result 0.
  if (m_lCurrent == target) return 0;
  // The start position is kept for filing the transition time. The current one becomes unknown
  // before the motor runs, so an interrupted move cannot leave the old position standing.
  m_lPrevious = m_lCurrent;
  m_lCurrent = kHProllUnknown;
  if (m_pProfile->alLevel[0] == -1) return 0;  // no way there: the move times out
  g_ProllEnc.Clear();
  g_ProllEnc.Start();
  m_pcMotor->SetDuty(m_ulDuty);
  if (m_pProfile->ulDirection == kForward) {
    m_pcMotor->Forward();
  } else {
    m_pcMotor->Reverse();
  }
  m_ulSampleTime = g_cUsTimeBase.GetTickUs();
  // Both ticks start equal but serve different ends: the start tick holds back sampling for the
  // minimum time, the timeout tick drives the step-ups, the timeout and the reported move time.
  m_ulStartTick = m_ulTimeoutTick = g_cMsTimeBase.GetTickMs();
  return 0;
}

// Call repeatedly until done is nonzero; done is written on each path. The result is -1 only for a
// failure, and 0 both while moving and on arrival.
int32_t CHProll::PollMove(uint32_t* done) {
  // With the latch set, each call brakes and stops the motor again, which costs the caller the 100
  // ms brake time.
  if (m_ulErrorLatch != 0) {
    Stop();
    *done = 1;
    return -1;
  }
  if (m_lCurrent == m_lTarget) {
    *done = 1;
    return 0;
  }
  int32_t result = 0;
  uint32_t finished = 0;
  bool arrived = false;
  switch (MoveStep()) {
    case 1:
      arrived = true;
      m_lCurrent = m_lTarget;
      finished = 1;
      // A start from the unknown position has no slot to file under. The time stored is the one
      // the previous poll left; there always was one in this move, since MoveStep never reports
      // arrival on the poll that completes the stages.
      if (m_lPrevious != kHProllUnknown) {
        m_ausTransitionMs[TransitionSlot(m_lPrevious, m_lTarget)] = static_cast<uint16_t>(m_ulLastMoveTime);
      }
      break;
    case -1:
      Stop();
      m_ulErrorLatch = 1;
      m_lCurrent = kHProllUnknown;
      finished = 1;
      result = -1;
      break;
    default: break;
  }
  // Kept to 16 bits like the transition table. After a timeout this runs behind Stop, so its 100
  // ms brake time is included.
  m_ulLastMoveTime = MsSince(m_ulTimeoutTick) & 0xFFFF;
  if (finished != 0) {
    // A move to Pos3 gives 0x2000 + 3 * 0x20 = 0x2060. The step-up count goes along as detail in
    // both cases.
    const uint32_t code = kErrorMoveHome + kErrorStepPerPosition * static_cast<uint32_t>(m_lTarget);
    // A move that needed more duty is only recorded; a failed one stays.
    if (!arrived) g_cErrorStatus.Raise(code, m_ulStepUps, 0);
    if (arrived && m_ulStepUps != 0) g_cErrorStatus.Raise(code, m_ulStepUps, 1);
  }
  *done = finished;
  return result;
}

// A failed read counts as a mismatch, so it restarts the run of matches in MoveStep instead of
// ending the move.
bool CHProll::SampleMatches(int32_t level) {
  uint32_t left = 0, right = 0;
  switch (m_pProfile->ulSensor) {
    case kLeft: return m_pcLeft->Read(&left) == 0 && static_cast<int32_t>(left) == level;
    case kRight: return m_pcRight->Read(&right) == 0 && static_cast<int32_t>(right) == level;
    default:
      return m_pcLeft->Read(&left) == 0 && m_pcRight->Read(&right) == 0 && static_cast<int32_t>(left) == level &&
             static_cast<int32_t>(right) == level;
  }
}

// The stages are seen done on one poll and the arrival on a later one.
int32_t CHProll::MoveStep() {
  const SHProllProfile& p = *m_pProfile;
  if (m_ulStagesDone == 0) {
    const uint32_t now_us = g_cUsTimeBase.GetTickUs();
    // The microsecond difference is unsigned, so it survives a wrap of the tick. With an interval
    // of 5000 and 3 samples, the first and third sample lie more than 10 ms apart.
    if (MsSince(m_ulStartTick) >= p.ulMinTimeMs && now_us - m_ulSampleTime > p.aulIntervalUs[m_ulStage]) {
      m_ulSampleTime = now_us;
      // A single mismatch sets the run back to 0, so a bouncing sensor edge cannot complete a
      // stage.
      m_ulMatches = SampleMatches(p.alLevel[m_ulStage]) ? m_ulMatches + 1 : 0;
      if (m_ulMatches >= p.aulSamples[m_ulStage]) {
        ++m_ulStage;
        m_ulMatches = 0;
        // The index is clamped because the stage number may reach kHProllStages, one past the last
        // slot.
        if (p.alLevel[m_ulStage < kHProllStages ? m_ulStage : kHProllStages - 1] == -1) {
          // The overrun is measured from this count, not from the start of the move.
          g_ProllEnc.Read(&m_ulEndCount);
          m_ulStagesDone = 1;
        } else if (p.ulRaiseStage != 0 && m_ulStage == p.ulRaiseStage && m_ulDuty < p.ulRaisedDuty) {
          // Only ever raises the duty: step-ups that already reached the raised value are not
          // undone.
          m_ulDuty = p.ulRaisedDuty;
          m_pcMotor->SetDuty(m_ulDuty);
        }
      }
    }
  } else {
    uint32_t count = 0;
    g_ProllEnc.Read(&count);
    // Unsigned difference again: stages ending at count 1000 with an overrun of 68 brake at 1068
    // or later. An overrun of 0 brakes on the first poll after the stages.
    if (p.ulOverrun == 0 || count - m_ulEndCount >= p.ulOverrun) {
      m_pcMotor->Brake();
      return 1;
    }
  }
  // Arrival is tested before the timeout, so a cam found in place on a late poll still counts as
  // arrived.
  const uint32_t elapsed = MsSince(m_ulTimeoutTick);
  if (elapsed > kTimeoutMs) {
    m_pcMotor->Brake();
    return -1;
  }
  // A loop rather than a single test, so that late polls catch up: a first poll at 2100 ms makes
  // both steps at once. From duty 50 that gives 60, then 70; from 80 it gives 90, then 100, the
  // cap.
  while (m_ulStepUps < kMaxStepUps && elapsed >= m_ulNextStepUp) {
    m_ulDuty = m_ulDuty + p.ulStepUp > kMaxDuty ? kMaxDuty : m_ulDuty + p.ulStepUp;
    m_pcMotor->SetDuty(m_ulDuty);
    ++m_ulStepUps;
    m_ulNextStepUp += kStepUpEveryMs;
  }
  return 0;
}

// Blocks without yielding between polls. A latched failure needs no check here, as the first
// PollMove returns -1.
int32_t CHProll::Move(int32_t target) {
  StartMove(target);
  uint32_t done = 0;
  int32_t result = 0;
  while (result == 0 && done == 0) result = PollMove(&done);
  return result;
}

int32_t CHProll::Stop() {
  m_pcMotor->Brake();
  WaitMs(kStopBrakeMs);
  m_pcMotor->Stop();
  // After an arrival the two are equal and the position survives the stop.
  if (m_lCurrent != m_lTarget) m_lCurrent = kHProllUnknown;
  return 0;
}

int32_t CHProll::GetPosition(int32_t* position) const {
  *position = m_lCurrent;
  return 0;
}

int32_t CHProll::GetLastMoveTime(uint32_t* ms) const {
  *ms = m_ulLastMoveTime;
  return 0;
}

// Returned by value, so later moves do not alter the caller's copy.
SHProllTransitionTimes CHProll::GetTransitionTimes() const {
  SHProllTransitionTimes times;
  for (uint32_t i = 0; i < 20; ++i) times.ausMs[i] = m_ausTransitionMs[i];
  return times;
}

void CHProll::ClearTransitionTimes() {
  for (uint16_t& ms : m_ausTransitionMs) ms = 0;
}

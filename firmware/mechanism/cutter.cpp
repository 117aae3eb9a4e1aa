/*
 * Moves the cutter carriage from one end sensor to the other as a polled step machine with duty
 * stages, an arrival check, a brake and a time limit. StartCut takes the direction from the side
 * held in m_ulSide, homing first when it is unknown, and StartTraverse loads the settings and
 * starts the motor. From then on the steps advance only through PollCut, one a call, until it
 * reports done or an error; Cut makes those calls in a loop. The new side is recorded in the last
 * step, and a poll that fails stops the motor and forgets the side.
 */
#include "firmware/mechanism/cutter.h"

#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CCutter, g_cCutter);

namespace {

// Errors.
constexpr uint32_t kErrorTimeoutToRight = 0x20C0;
constexpr uint32_t kErrorTimeoutToLeft = 0x20E0;
constexpr uint32_t kErrorBothSensors = 0x3000;
constexpr uint32_t kErrorRightWithLeftOn = 0x3020;
constexpr uint32_t kErrorLeftWithRightOn = 0x3040;

constexpr uint32_t kTimeLimitMs = 500;
// Readings the destination sensor must give in turn. The leading 0 keeps a sensor that is already
// on from counting as an arrival. Readings 0, 1, 0, 1, 1 also pass: the second 0 only fails to
// advance the index.
constexpr int32_t kArrivalLevels[] = {0, 1, 1, 1};
constexpr uint32_t kHomingDutyOverPaper = 90;
constexpr uint32_t kHomingDuty = 80;

// Poll steps.
constexpr uint16_t kPollIdle = 0;
constexpr uint16_t kPollFirstDuty = 100;
constexpr uint16_t kPollToSecondDuty = 200;
constexpr uint16_t kPollSecondDuty = 250;
constexpr uint16_t kPollToThirdDuty = 260;
constexpr uint16_t kPollSensor = 300;
constexpr uint16_t kPollArrived = 400;
constexpr uint16_t kPollBrakeDrive = 401;
constexpr uint16_t kPollBrakeWait = 402;
constexpr uint16_t kPollEnd = 500;

uint32_t Setting(uint32_t number) { return static_cast<uint32_t>(SettingValue(number)); }

uint32_t Since(uint32_t tick) { return g_cMsTimeBase.ElapsedMs(tick, g_cMsTimeBase.GetTickMs()); }

uint32_t Opposite(uint32_t side) { return side == kCutterRight ? kCutterLeft : kCutterRight; }

}  // namespace

CCutter::CCutter()
    : m_ulSide(kCutterUnknown),
      m_ulHomed(0),
      m_ulErrorFlag(0),
      m_alExpected(),
      m_ulLevelIndex(0),
      m_ulLevelCount(0),
      m_ulStartTick(0),
      m_ulTimeLimit(kTimeLimitMs),
      m_ulBrakeTick(0),
      m_usTargetSide(kCutterUnknown),
      m_usPollStep(kPollIdle),
      m_pcWatched(&g_SensorCutterR),
      m_pcRight(&g_SensorCutterR),
      m_pcLeft(&g_SensorCutterL),
      m_pcMotor(&g_ChopCutter),
      m_ulSecondDuty(0),
      m_ulThirdDuty(0),
      m_ulFirstWait(0),
      m_ulSecondWait(0),
      m_ulStage(0),
      m_ulMotorState(kDcStopped),
      m_ulHomingGuess(0),
      m_ulLastTime(0),
      m_ulLastDirection(0),
      m_ausTimes() {
  // -1 matches neither sensor level; a traverse overwrites only the first four entries.
  for (int32_t& level : m_alExpected) level = -1;
}

int32_t CCutter::StartCut(uint32_t mode) {
  m_ulStage = 0;
  if (m_ulSide != kCutterUnknown) return StartTraverse(mode, Opposite(m_ulSide));
  // Homing may itself start a traverse. m_usPollStep is then no longer idle, and that traverse
  // counts as the one asked for.
  const int32_t result = Home();
  // A homing that found the side on its sensors moved nothing: the
  // traverse asked for still has to be made.
  if (result != 0 || m_usPollStep != kPollIdle || m_ulSide == kCutterUnknown) return result;
  return StartTraverse(mode, Opposite(m_ulSide));
}

// A destination sensor already on means the carriage stands there: it
// traverses from there to the other side, so no cut is reported without a
// traverse.
int32_t CCutter::StartTraverse(uint32_t mode, uint32_t towards) {
  uint32_t on = 0;
  int32_t result = (towards == kCutterRight ? m_pcRight : m_pcLeft)->Read(&on);
  if (result != 0) return result;
  if (on == 1) {
    m_ulSide = towards;
    // The other end must be off before turning round, both because two active ends contradict each
    // other and because the arrival sequence begins with a 0 from the new destination.
    result = CheckSide();
    if (result != 0) {
      Fail();
      return result;
    }
    towards = Opposite(towards);
  }
  m_ulLastDirection = towards == kCutterRight ? 0 : 1;
  m_usTargetSide = static_cast<uint16_t>(towards);
  // The duties and waits are read here once, so a setting changed during the traverse takes effect
  // with the next one. The brake settings are read when the brake steps run.
  m_pcMotor->SetDuty(Setting(kSettingCutDuty1st));
  m_ulSecondDuty = Setting(kSettingCutDuty2nd);
  m_ulThirdDuty = Setting(kSettingCutDuty3rd);
  m_ulFirstWait = Setting(kSettingCutDutyWait1st);
  m_ulSecondWait = Setting(kSettingCutDutyWait2nd);

  m_pcWatched = towards == kCutterRight ? m_pcRight : m_pcLeft;
  for (uint32_t i = 0; i < sizeof kArrivalLevels / sizeof kArrivalLevels[0]; ++i) m_alExpected[i] = kArrivalLevels[i];
  m_ulLevelIndex = 0;
  m_ulLevelCount = sizeof kArrivalLevels / sizeof kArrivalLevels[0];
  // The duty waits, the time limit and the recorded cut time all count from this tick.
  m_ulStartTick = g_cMsTimeBase.GetTickMs();

  m_ulStage = 0;
  m_usPollStep = kPollFirstDuty;
  // With no first wait the step to the second duty is skipped. With both waits zero the first duty
  // holds until the brake.
  if (m_ulFirstWait == 0) {
    m_ulStage = 1;
    m_usPollStep = kPollSensor;
    if (m_ulSecondWait == 0) m_ulStage = 2;
  }
  // Homing runs at one fixed duty: stage 2 keeps the poll on the sensor and away from the duty
  // changes.
  if (mode == kCutterModeHome) {
    m_ulStage = 2;
    m_usPollStep = kPollSensor;
    uint32_t paper = 0;
    g_AdPrintPosi.GetLevel(&paper);
    m_pcMotor->SetDuty(paper == 1 ? kHomingDutyOverPaper : kHomingDuty);
  }
  if (towards == kCutterRight) {
    m_pcMotor->Reverse();
  } else {
    m_pcMotor->Forward();
  }
  // Kept so that the brake drive can push in the same direction.
  m_pcMotor->GetState(&m_ulMotorState);
  return 0;
}

int32_t CCutter::PollCut(uint32_t* done) {
  uint32_t finished = 0;
  switch (m_usPollStep) {
    case kPollFirstDuty: m_usPollStep = Since(m_ulStartTick) > m_ulFirstWait ? kPollToSecondDuty : kPollSensor; break;
    case kPollToSecondDuty:
      m_pcMotor->SetDuty(m_ulSecondDuty);
      m_ulStage = 1;
      m_usPollStep = kPollSensor;
      break;
    case kPollSecondDuty:
      // Both waits count from the start: with waits of 20 and 30 ms the third duty is due once
      // more than 50 ms have passed.
      m_usPollStep = Since(m_ulStartTick) > m_ulFirstWait + m_ulSecondWait ? kPollToThirdDuty : kPollSensor;
      break;
    case kPollToThirdDuty:
      m_pcMotor->SetDuty(m_ulThirdDuty);
      m_ulStage = 2;
      m_usPollStep = kPollSensor;
      break;
    case kPollSensor: {
      // A level out of turn does not start the sequence again.
      uint32_t level = 0;
      if (m_pcWatched->Read(&level) == 0 && static_cast<int32_t>(level) == m_alExpected[m_ulLevelIndex]) {
        ++m_ulLevelIndex;
      }
      if (m_ulLevelIndex >= m_ulLevelCount) {
        m_usPollStep = kPollArrived;
      } else {
        // In stages 0 and 1 the polls alternate between the duty timer and the sensor, so the
        // sensor is read on every second poll or less often; in stage 2 it is read on each one.
        m_usPollStep = m_ulStage == 1 ? kPollSecondDuty : m_ulStage == 2 ? kPollSensor : kPollFirstDuty;
      }
      break;
    }
    case kPollArrived:
      m_ulBrakeTick = g_cMsTimeBase.GetTickMs();
      // Without a brake drive time the motor keeps its present duty through the wait step;
      // otherwise it runs on at the brake duty. Both ways end in Brake().
      if (Setting(kSettingCutBrakeDriveMs) == 0) {
        m_usPollStep = kPollBrakeWait;
      } else {
        m_pcMotor->SetDuty(Setting(kSettingCutDutyBrake));
        if (m_ulMotorState == kDcForward) m_pcMotor->Forward();
        if (m_ulMotorState == kDcReverse) m_pcMotor->Reverse();
        m_usPollStep = kPollBrakeDrive;
      }
      break;
    case kPollBrakeDrive:
      if (Since(m_ulBrakeTick) > Setting(kSettingCutBrakeDriveMs)) m_usPollStep = kPollEnd;
      break;
    case kPollBrakeWait:
      // The setting counts in units of 5 ms: a value of 3 waits until more than 15 ms have passed.
      if (Since(m_ulBrakeTick) > Setting(kSettingCutBrakeWait5Ms) * 5) m_usPollStep = kPollEnd;
      break;
    case kPollEnd:
      m_pcMotor->Brake();
      m_ulStage = 0;
      m_ulSide = m_usTargetSide;
      finished = 1;
      m_ulLastTime = Since(m_ulStartTick) & 0xFFFF;
      m_ausTimes[m_ulLastDirection] = static_cast<uint16_t>(m_ulLastTime);
      m_usPollStep = kPollIdle;
      break;
    // Polling with no traverse under way reports done at once, after the same side check.
    default: finished = 1; break;
  }

  int32_t result = 0;
  if (finished != 0) {
    result = CheckSide();
  } else if (Since(m_ulStartTick) > m_ulTimeLimit) {
    g_cErrorStatus.Raise(m_usTargetSide == kCutterRight ? kErrorTimeoutToRight : kErrorTimeoutToLeft, 0, 0);
    result = -1;
  }
  if (result != 0) Fail();
  *done = finished;
  return result;
}

// Only the opposite end's sensor is tested; the sensor at the recorded side is not required to be
// on. An unknown side passes.
int32_t CCutter::CheckSide() {
  if (m_ulSide != kCutterLeft && m_ulSide != kCutterRight) return 0;
  CBinarySensor* other = m_ulSide == kCutterLeft ? m_pcRight : m_pcLeft;
  uint32_t on = 0;
  const int32_t result = other->Read(&on);
  if (result != 0) return result;
  if (on != 1) return 0;
  g_cErrorStatus.Raise(m_ulSide == kCutterLeft ? kErrorLeftWithRightOn : kErrorRightWithLeftOn, 0, 0);
  return -1;
}

// After a failure the side is unknown and the next traverse homes first.
void CCutter::Fail() {
  m_pcMotor->Stop();
  m_ulErrorFlag = 1;
  m_ulSide = kCutterUnknown;
  m_ulHomed = 0;
}

// Blocks until the traverse ends; the time limit in PollCut bounds the loop.
int32_t CCutter::Cut(uint32_t mode) {
  int32_t result = StartCut(mode);
  uint32_t done = 0;
  while (result == 0 && done == 0) result = PollCut(&done);
  return result;
}

int32_t CCutter::Home() {
  if (m_ulHomed != 0) return 0;
  m_ulHomed = 1;
  if (m_ulHomingGuess != 1) {
    uint32_t right = 0, left = 0;
    int32_t result = m_pcRight->Read(&right);
    if (result == 0) result = m_pcLeft->Read(&left);
    if (result != 0) {
      m_ulHomed = 0;
      return result;
    }
    if (right == 1 && left == 1) {
      // Both ends at once: nothing is found, and the next homing looks again.
      g_cErrorStatus.Raise(kErrorBothSensors, 0, 0);
      m_ulHomed = 0;
      return -1;
    }
    if (right == 1 || left == 1) {
      m_ulSide = right == 1 ? kCutterRight : kCutterLeft;
      m_usTargetSide = static_cast<uint16_t>(m_ulSide);
      // StartCut reads an idle step as "found without moving", so a step left over from a failed
      // traverse must not remain.
      m_usPollStep = kPollIdle;
      return 0;
    }
  }
  // Fail() keeps the target side. After a failed traverse to LEFT the carriage is assumed to be at
  // LEFT and is driven to RIGHT, so repeated failures alternate the direction.
  if (m_usTargetSide == kCutterLeft || m_usTargetSide == kCutterRight) {
    m_ulSide = m_usTargetSide;
  } else if (m_ulHomingGuess != 1) {
    // With no earlier target, RIGHT is assumed and the carriage is driven to LEFT. The flag makes
    // later homings skip the sensors, and LEFT is assumed next if Reset() has cleared the target.
    m_ulSide = kCutterRight;
    m_ulHomingGuess = 1;
  } else {
    m_ulSide = kCutterLeft;
    m_ulHomingGuess = 0;
  }
  // The side set above sends StartCut straight to the traverse instead of back here. The motor is
  // only started; the caller still has to poll.
  return StartCut(kCutterModeHome);
}

int32_t CCutter::Stop() {
  m_pcMotor->Stop();
  // m_ulSide holds the starting side until the last step, so a difference means the carriage was
  // stopped between the ends.
  if (m_ulSide != m_usTargetSide) {
    m_ulSide = kCutterUnknown;
    m_ulHomed = 0;
  }
  return 0;
}

int32_t CCutter::GetPosition(uint32_t* side) const {
  *side = m_ulSide;
  return 0;
}

// Clearing the target as well makes the next homing use the guess instead of the last destination.
// The motor is not touched.
int32_t CCutter::Reset() {
  m_ulSide = kCutterUnknown;
  m_usTargetSide = kCutterUnknown;
  m_ulHomed = 0;
  return 0;
}

int32_t CCutter::GetLastCutTime(uint32_t* ms) const {
  *ms = m_ulLastTime;
  return 0;
}

// Set when a traverse starts, while the time is set when it finishes, so the two belong together
// only after completion.
int32_t CCutter::GetLastCutDirection(uint32_t* direction) const {
  *direction = m_ulLastDirection;
  return 0;
}

// Entry 0 is written by traverses towards RIGHT. A failed traverse leaves the earlier time in
// place.
SCutTimes CCutter::GetCutTimes() const { return SCutTimes{m_ausTimes[0], m_ausTimes[1]}; }

void CCutter::ClearCutTimes() {
  m_ausTimes[0] = 0;
  m_ausTimes[1] = 0;
}

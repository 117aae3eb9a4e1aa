/*
 * Drives a slitter carriage between home and a slit position with a DC motor, a home sensor and an
 * encoder. RequestMove copies the home or slit parameter block into m_sActive and starts the
 * motor; Poll then has to be called until it stops returning 1, since the arrival is detected and
 * the motor braked there. Positions are given in dots and converted to encoder counts, which run
 * from the edge where the home sensor lets go. MoveHome and MoveToSlit do both steps and block.
 */
#include "firmware/model5360/slitter.h"

#include <cstdio>

#include "firmware/core/error_status.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_OBJECT(CSlitter, g_cSlitterL);
FW_OBJECT(CSlitter, g_cSlitterR);
FW_OBJECT(CEncoderCounter, g_LSlitEnc);
FW_OBJECT(CEncoderCounter, g_RSlitEnc);

void ConstructSlitterEncoderCounters() {
  FwConstruct(g_LSlitEnc, "L-SlitEnc       ", 5u, &g_ChopSlitterL);
  FwConstruct(g_RSlitEnc, "R-SlitEnc       ", 6u, &g_ChopSlitterR);
}

namespace {

constexpr double kLeadMm = 1.4775;  // carriage travel per lead of the encoder
constexpr int32_t kCountsPerLead = 42;
constexpr double kDotsPerInch = 301;
constexpr double kMmPerInch = 25.4;
constexpr int32_t kPositionOffsetDots = 24;
constexpr uint32_t kForward = 1;
constexpr uint32_t kReverse = 2;
constexpr uint32_t kHomeTimeLimitMs = 6000;
constexpr uint32_t kLeaveHomeTimeLimitMs = 3000;
constexpr uint32_t kStallMs = 1000;
constexpr uint32_t kHomeSampleMs = 5;
constexpr uint32_t kHomeSamples = 3;
constexpr uint32_t kSensorFailed = 255;
constexpr uint32_t kTableDots = 2000;
constexpr uint32_t kTableCounts = 5000;

// Truncation of x + 0.5.
uint32_t Round(double x) { return static_cast<uint32_t>(x + 0.5); }

}  // namespace

// State and request both start as error, so the position is unknown until a move home or SetState.
// The active block is a copy, which lets a move change its limits without touching the stored
// ones.
CSlitter::CSlitter(CFpgaChopMotor* motor, CBinarySensor* home_sensor, CEncoderCounter* encoder, CSettingValue* offset,
                   uint32_t home_error, uint32_t leave_home_error, uint32_t stall_error)
    : m_dLead(kLeadMm),
      m_lPositionOffset(kPositionOffsetDots),
      m_ulHomeDirection(kForward),
      m_ulStallMs(kStallMs),
      m_ulHomeError(home_error),
      m_ulLeaveHomeError(leave_home_error),
      m_ulStallError(stall_error),
      m_pcMotor(motor),
      m_pcHomeSensor(home_sensor),
      m_pcEncoder(encoder),
      m_pcOffset(offset),
      m_ulPreviousState(kSlitterError),
      m_ulState(kSlitterError),
      m_ulRequestedState(kSlitterError),
      m_ulOutwardDirection(kReverse),
      m_ulTravel(0),
      m_lRequestedPosition(0),
      m_lPreviousRequestedPosition(0),
      m_ulRemainingCounts(0),
      m_sHomeBlock{kHomeSampleMs, 1, kHomeSamples, 0, kSlitterDefaultDuty, kForward, kHomeTimeLimitMs, home_error},
      m_sSlitBlock{0, 0, 0, 0, kSlitterDefaultDuty, kReverse, kLeaveHomeTimeLimitMs, leave_home_error},
      m_sActive(m_sHomeBlock),
      m_ucDutyOverride(0),
      m_ulOverrideDuty(0),
      m_ulLastCount(0),
      m_ucCounting(0),
      m_ulMatches(0),
      m_ulStartTick(0),
      m_ulWatchdogTick(0),
      m_ulSampleTick(0),
      m_ucGuard(1),
      m_ucBlocked(0),
      m_sSpeeds{0, 0} {}

uint32_t CSlitter::MsSince(uint32_t tick) const { return g_cMsTimeBase.ElapsedMs(tick, g_cMsTimeBase.GetTickMs()); }

// A request during a move or after a blocking failure is ignored and leaves the earlier request in
// force, so Poll goes on answering for that one.
void CSlitter::RequestMove(uint32_t kind, int32_t position) {
  if (m_ulState == kSlitterMoving || m_ucBlocked != 0) return;
  int32_t offset = 0;
  m_pcOffset->Get(&offset);
  // The fixed 24 dots are taken off and the adjustable offset added: position 600 with offset 0
  // gives 576 dots, or 1382 counts. Position 24 would leave 0, which becomes a move home.
  const int32_t target_dots = position - m_lPositionOffset + offset;
  if (position == 0 || target_dots < 1) kind = kSlitterMoveHome;
  if (kind == kSlitterMoveSlit && m_ulState != kSlitterAtSlit && ReadHomeSensor() == 0) {
    // Away from home without being at a slit position: there is no edge to
    // count from, so the unit would not know where it arrived.
    m_ulPreviousState = m_ulState;
    m_ulState = kSlitterError;
    m_ulRequestedState = kind;
    return;
  }
  m_ulRequestedState = kind;
  // Arrival copies the requested kind into the state, so a second request of the same kind ends
  // here without motion, even with another position.
  if (m_ulState == m_ulRequestedState) return;

  // Kept for RecordSpeed: a move home sets the requested position to 0, yet its distance is the
  // position it came from.
  m_lPreviousRequestedPosition = m_lRequestedPosition;
  if (kind == kSlitterMoveHome) {
    m_lRequestedPosition = 0;
    m_sActive = m_sHomeBlock;
  } else {
    m_lRequestedPosition = position;
    m_sActive = m_sSlitBlock;
    m_sActive.ulTarget = DotsToSlits(static_cast<uint32_t>(target_dots));
    m_ulRemainingCounts = m_sActive.ulTarget;
  }

  m_ucCounting = 0;
  m_ulMatches = 0;
  m_ulStartTick = m_ulWatchdogTick = m_ulSampleTick = g_cMsTimeBase.GetTickMs();
  m_pcEncoder->Clear();
  m_pcEncoder->Start();
  m_pcEncoder->Read(&m_ulLastCount);

  // The override serves one started move and is then dropped; a request that returned earlier
  // leaves it pending.
  if (m_ucDutyOverride != 0) {
    m_ucDutyOverride = 0;
    m_pcMotor->SetDuty(m_ulOverrideDuty);
  } else {
    m_pcMotor->SetDuty(m_sActive.ulDuty);
  }
  m_ulPreviousState = m_ulState;
  m_ulState = kSlitterMoving;
  RunMotor(m_sActive.ulDirection);
}

// Returns 0 when the requested state is reached, 1 while moving and -1 after a failure.
int32_t CSlitter::Poll() {
  if (m_ulState == m_ulRequestedState) return 0;
  if (m_ulState == kSlitterError) return -1;
  return m_ulRequestedState == kSlitterMoveHome ? PollHome() : PollSlit();
}

int32_t CSlitter::PollHome() {
  if (MsSince(m_ulSampleTick) < m_sActive.ulSampleMs) return 1;
  // Three matching samples in a row, 5 ms apart, are needed. A failed read gives 255, which
  // matches no level and restarts the count.
  m_ulMatches = ReadHomeSensor() == m_sActive.ulLevel ? m_ulMatches + 1 : 0;
  if (m_ulMatches >= m_sActive.ulSamples) {
    m_pcMotor->Brake();
    m_ulState = m_ulRequestedState;
    RecordSpeed();
    return 0;
  }
  m_ulSampleTick = g_cMsTimeBase.GetTickMs();
  // The watchdog tick is not renewed on the way home, so the 6000 ms cover the whole move.
  if (MsSince(m_ulWatchdogTick) >= m_sActive.ulTimeLimitMs) return Fail();
  return 1;
}

// Runs in two phases: first the carriage must leave the home sensor within 3000 ms of the start,
// then the encoder must reach the target. A failed sensor read does not count as having left.
int32_t CSlitter::PollSlit() {
  if (m_ucCounting == 0) {
    if (ReadHomeSensor() == 0) {
      // Counting starts where the home sensor lets go.
      m_ucCounting = 1;
      m_pcEncoder->Clear();
      m_pcEncoder->Start();
      m_ulWatchdogTick = g_cMsTimeBase.GetTickMs();
      // From here the limit guards against a stall instead of a late departure: 1000 ms without a
      // new count, reported under its own error code.
      m_sActive.ulTimeLimitMs = m_ulStallMs;
      m_sActive.ulErrorCode = m_ulStallError;
    } else if (MsSince(m_ulStartTick) >= m_sActive.ulTimeLimitMs) {
      return Fail();
    }
    return 1;
  }
  uint32_t count = 0;
  m_pcEncoder->Read(&count);
  m_ulRemainingCounts = count < m_sActive.ulTarget ? m_sActive.ulTarget - count : 0;
  // Tested as at least the target, because the count can jump past it between two polls.
  if (count >= m_sActive.ulTarget) {
    m_pcMotor->Brake();
    m_ulState = m_ulRequestedState;
    m_ulTravel += static_cast<uint32_t>(m_lRequestedPosition);
    RecordSpeed();
    return 0;
  }
  // Any change of the count renews the stall time, so a slow but moving carriage does not fail.
  if (count != m_ulLastCount) {
    m_ulWatchdogTick = g_cMsTimeBase.GetTickMs();
  } else if (MsSince(m_ulWatchdogTick) >= m_sActive.ulTimeLimitMs) {
    return Fail();
  }
  m_ulLastCount = count;
  return 1;
}

int32_t CSlitter::Fail() {
  m_pcMotor->Brake();
  m_ulState = kSlitterError;
  // With the guard on, a failure raises the error and blocks later requests. With it off, only the
  // state turns to error and a new request is accepted.
  if (m_ucGuard != 0) {
    m_ucBlocked = 1;
    g_cErrorStatus.Raise(m_sActive.ulErrorCode, 0, 0);
  }
  return -1;
}

// Only for a move out from home or a move home from the slit position.
void CSlitter::RecordSpeed() {
  int32_t distance;
  uint16_t* slot;
  if (m_ulPreviousState == kSlitterHome && m_ulState == kSlitterAtSlit) {
    distance = m_lRequestedPosition;
    slot = &m_sSpeeds.usHomeToSlit;
  } else if (m_ulPreviousState == kSlitterAtSlit && m_ulState == kSlitterHome) {
    distance = m_lPreviousRequestedPosition;
    slot = &m_sSpeeds.usSlitToHome;
  } else {
    return;
  }
  // Speed in mm/s: 600 dots are about 50.63 mm, which in 500 ms gives 101. A time of 0 is skipped
  // because it is the divisor.
  const uint32_t elapsed = MsSince(m_ulStartTick) & 0xFFFF;
  if (elapsed == 0) return;
  *slot = static_cast<uint16_t>(Round(distance / (kDotsPerInch / kMmPerInch) * 1000 / elapsed));
}

// If another move is already under way, the request is ignored and the loop waits for that move,
// returning its result.
int32_t CSlitter::MoveHome() {
  RequestMove(kSlitterMoveHome, 0);
  int32_t result;
  while ((result = Poll()) == 1) {
  }
  return result;
}

int32_t CSlitter::MoveToSlit(int32_t position) {
  RequestMove(kSlitterMoveSlit, position);
  int32_t result;
  while ((result = Poll()) == 1) {
  }
  return result;
}

int32_t CSlitter::FreeMotor() { return m_pcMotor->Brake(); }

// Sets all three states alike without moving anything, so Poll reports 0 at once and the next move
// starts from this state.
void CSlitter::SetState(uint32_t state) {
  m_ulPreviousState = state;
  m_ulState = m_ulRequestedState = state;
}

// Capped at the maximum and held for the next move; a motor already running keeps its duty.
void CSlitter::SetDuty(uint32_t percent) {
  m_ulOverrideDuty = percent > kSlitterMaxDuty ? kSlitterMaxDuty : percent;
  m_ucDutyOverride = 1;
}

uint32_t CSlitter::GetDefaultDuty() const { return kSlitterDefaultDuty; }

uint32_t CSlitter::ReadHomeSensor() {
  uint32_t level = 0;
  return m_pcHomeSensor->Read(&level) == 0 ? level : kSensorFailed;
}

void CSlitter::RunMotor(uint32_t direction) {
  if (direction == kForward) {
    m_pcMotor->Forward();
  } else {
    m_pcMotor->Reverse();
  }
}

// Runs the motor without a request: the state does not change and Poll does not watch for an
// arrival, so the caller has to stop it.
int32_t CSlitter::RunTowardHome() {
  RunMotor(m_ulHomeDirection);
  return 0;
}

int32_t CSlitter::RunOutward() {
  RunMotor(m_ulOutwardDirection);
  return 0;
}

// Reads the encoder again, so counts gained after the brake are included. A target of 1382 and a
// count of 1387 give 5 counts, or 2 dots. Away from the slit position the result is all zero.
void CSlitter::GetMoveResult(SSlitterMoveResult* result) {
  if (result == nullptr) return;
  *result = SSlitterMoveResult{};
  if (m_ulState != kSlitterAtSlit) return;
  uint32_t count = 0;
  m_pcEncoder->Read(&count);
  const uint32_t overrun = count > m_sActive.ulTarget ? count - m_sActive.ulTarget : 0;
  const uint32_t dots = SlitsToDots(overrun);
  result->usCounts = static_cast<uint16_t>(overrun);
  // Held at 255 so that a large overrun does not wrap to a small one in the byte.
  result->ucDots = static_cast<uint8_t>(dots > 0xFF ? 0xFF : dots);
}

// About 2.4 counts per dot: 100 dots come to 239.88 and round to 240.
uint32_t CSlitter::DotsToSlits(uint32_t dots) {
  return Round(dots * kMmPerInch / kDotsPerInch * kCountsPerLead / kLeadMm);
}

// The inverse, rounded as well: 240 counts are 100.05 dots and give 100 again. Neighbouring counts
// can share a dot.
uint32_t CSlitter::SlitsToDots(uint32_t counts) {
  return Round(counts / static_cast<double>(kCountsPerLead) * kLeadMm / kMmPerInch * kDotsPerInch);
}

// Writes 7000 rows to the system log, 2000 from dots and 5000 from counts, through the same
// conversions the moves use.
void CSlitter::DumpConversionTable() const {
  char line[32];
  std::snprintf(line, sizeof line, "DIP: %lf", m_dLead);
  syslog(LOG_EMERG, "%s", line);
  syslog(LOG_EMERG, "From dots\tTo slits");
  for (uint32_t dots = 0; dots < kTableDots; ++dots) {
    syslog(LOG_EMERG, "%d\t%lu", static_cast<int>(dots), static_cast<unsigned long>(DotsToSlits(dots)));
  }
  syslog(LOG_EMERG, "From slits\tTo dots");
  for (uint32_t counts = 0; counts < kTableCounts; ++counts) {
    syslog(LOG_EMERG, "%d\t%lu", static_cast<int>(counts), static_cast<unsigned long>(SlitsToDots(counts)));
  }
}

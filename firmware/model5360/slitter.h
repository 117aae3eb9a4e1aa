// One slitter blade (model 5360): a carriage that a DC motor moves from its
// home sensor out to a slit position given in print dots. The travel out is
// counted on the carriage's encoder from the moment the home sensor goes
// off. A move fails on a home time-out, on not leaving home, or on a stall
// while counting; a failure with the guard set raises the unit's code and
// blocks it until the printer restarts.
#pragma once

#include <cstdint>

class CBinarySensor;
class CEncoderCounter;
class CFpgaChopMotor;
class CSettingValue;

// Position states.
constexpr uint32_t kSlitterHome = 0;
constexpr uint32_t kSlitterAtSlit = 1;
constexpr uint32_t kSlitterMoving = 2;
constexpr uint32_t kSlitterError = 3;  // also: not yet homed

// Move kinds.
constexpr uint32_t kSlitterMoveHome = 0;
constexpr uint32_t kSlitterMoveSlit = 1;

// The motor's duty in percent: by default and at most.
constexpr uint32_t kSlitterDefaultDuty = 50;
constexpr uint32_t kSlitterMaxDuty = 100;

// How a kind of move runs.
struct SSlitterMoveBlock {
  uint32_t ulSampleMs;   // between home-sensor samples
  uint32_t ulLevel;      // home-sensor level that counts
  uint32_t ulSamples;    // matches in a row
  uint32_t ulTarget;     // encoder counts
  uint32_t ulDuty;       // percent
  uint32_t ulDirection;  // 1 forward, 2 reverse
  uint32_t ulTimeLimitMs;
  uint32_t ulErrorCode;
};

// The overrun of a move: encoder counts past the target, and in dots.
struct SSlitterMoveResult {
  uint16_t usCounts;
  uint8_t ucDots;
  uint8_t ucZero;
};
static_assert(sizeof(SSlitterMoveResult) == 4, "read as one word");

// Speeds in mm/s of the last move out and the last move home.
struct SSlitterSpeeds {
  uint16_t usHomeToSlit;
  uint16_t usSlitToHome;
};

class CSlitter {
 public:
  CSlitter(CFpgaChopMotor* motor, CBinarySensor* home_sensor, CEncoderCounter* encoder, CSettingValue* offset,
           uint32_t home_error, uint32_t leave_home_error, uint32_t stall_error);

  // Starts a move unless one runs or the unit is blocked; position 0 (or a
  // target of no dots) is a home move.
  void RequestMove(uint32_t kind, int32_t position);
  // 0 arrived or nothing to do, 1 moving, -1 failed (and until a state is
  // set again).
  int32_t Poll();
  int32_t MoveHome();
  int32_t MoveToSlit(int32_t position);
  int32_t FreeMotor();
  uint32_t GetState() const { return m_ulState; }
  uint32_t GetPreviousState() const { return m_ulPreviousState; }
  void SetState(uint32_t state);
  void ResetState() { SetState(m_ulRequestedState); }
  uint32_t GetTravel() const { return m_ulTravel; }
  void ClearTravel() { m_ulTravel = 0; }
  void SetGuard(uint8_t on) { m_ucGuard = on; }
  // For the next move only.
  void SetDuty(uint32_t percent);
  uint32_t GetDefaultDuty() const;
  // 255 when the sensor cannot be read.
  uint32_t ReadHomeSensor();
  int32_t RunTowardHome();
  int32_t RunOutward();
  // What the running or last slit move had still to go, in dots.
  uint32_t GetRemainingDots() const { return SlitsToDots(m_ulRemainingCounts); }
  // At the slit position the overrun, else zeros; nothing without a record.
  void GetMoveResult(SSlitterMoveResult* result);
  SSlitterSpeeds GetMoveSpeeds() const { return m_sSpeeds; }
  void ClearMoveSpeeds() { m_sSpeeds = SSlitterSpeeds{}; }
  // Print dots to encoder counts and back.
  static uint32_t DotsToSlits(uint32_t dots);
  static uint32_t SlitsToDots(uint32_t counts);
  void DumpConversionTable() const;
  // The service screen (the panel's): Menu edits the target, Advance the
  // duty, Enter
  // moves out (then shows the count and the overrun) or home, Clear leaves.
  int32_t TestScreen();

 private:
  int32_t PollHome();
  int32_t PollSlit();
  int32_t Fail();
  void RecordSpeed();
  void RunMotor(uint32_t direction);
  uint32_t MsSince(uint32_t tick) const;

  double m_dLead;  // mm per lead of the encoder
  int32_t m_lPositionOffset;
  uint32_t m_ulHomeDirection;
  uint32_t m_ulStallMs;
  // The home and leave-home codes are raised from the move blocks, which
  // carry their own copies.
  [[maybe_unused]] uint32_t m_ulHomeError;
  [[maybe_unused]] uint32_t m_ulLeaveHomeError;
  uint32_t m_ulStallError;
  CFpgaChopMotor* m_pcMotor;
  CBinarySensor* m_pcHomeSensor;
  CEncoderCounter* m_pcEncoder;
  CSettingValue* m_pcOffset;
  uint32_t m_ulPreviousState;
  uint32_t m_ulState;
  uint32_t m_ulRequestedState;
  uint32_t m_ulOutwardDirection;
  uint32_t m_ulTravel;
  int32_t m_lRequestedPosition;
  int32_t m_lPreviousRequestedPosition;
  uint32_t m_ulRemainingCounts;
  SSlitterMoveBlock m_sHomeBlock;
  SSlitterMoveBlock m_sSlitBlock;
  SSlitterMoveBlock m_sActive;
  uint8_t m_ucDutyOverride;
  uint32_t m_ulOverrideDuty;
  uint32_t m_ulLastCount;
  uint8_t m_ucCounting;
  uint32_t m_ulMatches;
  uint32_t m_ulStartTick;
  uint32_t m_ulWatchdogTick;
  uint32_t m_ulSampleTick;
  uint8_t m_ucGuard;
  uint8_t m_ucBlocked;
  SSlitterSpeeds m_sSpeeds;
};

extern CSlitter& g_cSlitterL;
extern CSlitter& g_cSlitterR;
// The blades' encoders, constructed after the others.
void ConstructSlitterEncoderCounters();
// The blades' encoders.
extern CEncoderCounter& g_LSlitEnc;
extern CEncoderCounter& g_RSlitEnc;

// The head/pinch mechanism: one DC motor turns a cam into five positions
// (Home, Pos1 to Pos4). A move follows the profile of its pair (current
// position, target): direction, duty, which position sensor to watch, the
// sequence of levels that marks the arrival and how far to run on after it
// on the cam's encoder. Only Home is known without a move (both sensors
// off); every other position is known by arriving there. A slow move gets
// more duty at 1000 and 2000 ms and fails at 3000 ms; a failed move latches
// until the printer restarts.
#pragma once

#include <cstdint>

class CBinarySensor;
class CEncoderCounter;
class CFpgaChopMotor;

constexpr int32_t kHProllHome = 0;
constexpr int32_t kHProllPos4 = 4;
constexpr int32_t kHProllUnknown = -1;
constexpr uint32_t kHProllPositions = 5;

constexpr uint32_t kHProllStages = 10;

// One transition profile (38 little-endian words).
struct SHProllProfile {
  uint32_t ulStartDuty;
  uint32_t ulRaisedDuty;
  uint32_t ulStepUp;
  uint32_t ulRaiseStage;  // 0: never
  uint32_t ulDirection;   // 1 forward, otherwise reverse
  uint32_t ulSensor;      // 0 left, 1 right, 2 both
  uint32_t ulMinTimeMs;
  uint32_t ulOverrun;                     // "ProllEnc" counts after the last stage
  int32_t alLevel[kHProllStages];         // -1 ends the list
  uint32_t aulIntervalUs[kHProllStages];  // more than this between samples
  uint32_t aulSamples[kHProllStages];     // matching samples in a row
};
static_assert(sizeof(SHProllProfile) == 152, "a profile is 38 words");

// Rows: the current position (Home, Pos1-Pos4, unknown); columns: the
// target (Home, Pos1-Pos4, unknown).
extern const SHProllProfile g_sHProllProfileTable[6][6];

// The last move's time for each pair from -> to (from != to), from-major.
struct SHProllTransitionTimes {
  uint16_t ausMs[20];
};

class CHProll {
 public:
  CHProll();

  // Nothing while a failure is latched.
  int32_t StartMove(int32_t target);
  int32_t PollMove(uint32_t* done);
  int32_t Move(int32_t target);
  int32_t MoveHome() { return Move(0); }
  int32_t MovePos1() { return Move(1); }
  int32_t MovePos2() { return Move(2); }
  int32_t MovePos3() { return Move(3); }
  int32_t MovePos4() { return Move(4); }
  // Brakes for 100 ms, then stops; a position short of the target becomes
  // unknown.
  int32_t Stop();
  int32_t GetPosition(int32_t* position) const;
  int32_t GetLastMoveTime(uint32_t* ms) const;
  SHProllTransitionTimes GetTransitionTimes() const;
  void ClearTransitionTimes();
  // The service screen (the panel's): + and - choose a position, Enter
  // moves there,
  // Clear leaves.
  int32_t TestScreen();

 private:
  // 1 arrived, -1 timed out, 0 still moving.
  int32_t MoveStep();
  bool SampleMatches(int32_t level);

  const SHProllProfile* m_apRows[6];
  CFpgaChopMotor* m_pcMotor;
  CBinarySensor* m_pcLeft;
  CBinarySensor* m_pcRight;
  int32_t m_lCurrent;
  int32_t m_lTarget;
  int32_t m_lPrevious;
  uint32_t m_ulStartTick;
  uint32_t m_ulSampleTime;
  uint32_t m_ulTimeoutTick;
  uint32_t m_ulErrorLatch;
  uint32_t m_ulLastMoveTime;
  const SHProllProfile* m_pProfile;
  uint32_t m_ulStage;
  uint32_t m_ulMatches;
  uint32_t m_ulDuty;
  uint32_t m_ulStepUps;
  uint32_t m_ulStagesDone;
  uint32_t m_ulEndCount;
  uint32_t m_ulNextStepUp;
  uint16_t m_ausTransitionMs[20];
};

extern CHProll& g_cHProll;

// The slit pinch roller (model 5360): a DC motor lifts it Up or lowers it
// Down, one sensor marks each end. A move confirms its arrival by a short
// level sequence on the destination's sensor and fails after 3000 ms; a
// failure latches until the printer restarts.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

#if !MODEL_5310
class CBinarySensor;
class CFpgaChopMotor;

// Positions.
constexpr uint32_t kSlitPinchUndefined = 0;
constexpr uint32_t kSlitPinchUp = 1;
constexpr uint32_t kSlitPinchDown = 2;

// The last move times in ms.
struct SSlitPinchTimes {
  uint16_t usDown;
  uint16_t usUp;
};

class CSlitPinch {
 public:
  CSlitPinch();

  // 0, or -1 for another target, both sensors on, or a latched failure.
  int32_t StartMove(uint32_t target);
  // Done is written in every case; 0 or -1.
  int32_t PollMove(uint32_t* done);
  int32_t MoveUp() { return Move(kSlitPinchUp); }
  int32_t MoveDown() { return Move(kSlitPinchDown); }
  // Lets the motor run down; a position short of the target becomes
  // undefined.
  int32_t Stop();
  int32_t GetPosition(uint32_t* position) const;
  SSlitPinchTimes GetMoveTimes() const { return m_sTimes; }
  void ClearMoveTimes() { m_sTimes = SSlitPinchTimes{}; }
  // As the up time when the roller is Up, else as the down time.
  void RecordMoveTime(uint32_t ms);
  // The service screen (the panel's): Enter moves Down from Up, else Up;
  // Clear leaves.
  int32_t TestScreen();

 private:
  static constexpr uint32_t kStages = 10;

  int32_t Move(uint32_t target);
  // True when the sequence on the watched sensor is complete.
  bool SequenceSeen();
  void Fail();

  int32_t m_alLevel[kStages];
  uint32_t m_aulIntervalUs[kStages];
  uint32_t m_aulSamples[kStages];
  uint32_t m_ulMatches;
  uint32_t m_ulSampleDue;
  uint32_t m_ulLastSample;
  uint32_t m_ulStage;
  uint32_t m_ulStageCount;
  uint32_t m_ulStartTick;
  uint32_t m_ulTimeLimitMs;
  uint16_t m_usPosition;
  uint16_t m_usTarget;
  uint16_t m_usPollStep;
  CBinarySensor* m_pcWatched;
  CBinarySensor* m_pcUp;
  CBinarySensor* m_pcDown;
  CFpgaChopMotor* m_pcMotor;
  uint32_t m_ulErrorLatch;
  uint32_t m_ulUpError;
  uint32_t m_ulDownError;
  SSlitPinchTimes m_sTimes;
};

extern CSlitPinch& g_cSlitPinch;
#endif

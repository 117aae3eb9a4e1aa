// The cutter: a blade carriage driven across the paper by one DC motor,
// resting at its LEFT or RIGHT end sensor; every traverse is one cut. A
// traverse runs a three-stage duty profile, confirms its destination sensor
// over a sequence of readings, brakes, and fails after 500 ms. Homing finds
// the side from the sensors, or makes a traverse when it cannot.
#pragma once

#include <cstdint>

class CBinarySensor;
class CFpgaChopMotor;

// Sides.
constexpr uint32_t kCutterUnknown = 0;
constexpr uint32_t kCutterLeft = 1;
constexpr uint32_t kCutterRight = 2;

// Traverse modes.
constexpr uint32_t kCutterModeCut = 1;
constexpr uint32_t kCutterModeHome = 2;

struct SCutTimes {
  uint16_t usLeftToRight;
  uint16_t usRightToLeft;
};

class CCutter {
 public:
  CCutter();

  // A traverse from the current side; an unknown side is homed first.
  int32_t StartCut(uint32_t mode);
  // One step of the traverse; done is written in every case. 0 or -1.
  int32_t PollCut(uint32_t* done);
  int32_t Cut(uint32_t mode);
  int32_t Home();
  int32_t Stop();
  int32_t GetPosition(uint32_t* side) const;
  int32_t Reset();
  int32_t GetLastCutTime(uint32_t* ms) const;
  // 0: the last traverse started at LEFT, 1: at RIGHT.
  int32_t GetLastCutDirection(uint32_t* direction) const;
  SCutTimes GetCutTimes() const;
  void ClearCutTimes();
  // The service screen (the panel's): Enter cuts in the mode, Clear leaves.
  int32_t TestScreen(uint32_t mode);

 private:
  int32_t StartTraverse(uint32_t mode, uint32_t towards);
  int32_t CheckSide();
  void Fail();

  uint32_t m_ulSide;
  uint32_t m_ulHomed;
  uint32_t m_ulErrorFlag;
  int32_t m_alExpected[10];
  uint32_t m_ulLevelIndex;
  uint32_t m_ulLevelCount;
  uint32_t m_ulStartTick;
  uint32_t m_ulTimeLimit;
  uint32_t m_ulBrakeTick;
  uint16_t m_usTargetSide;
  uint16_t m_usPollStep;
  CBinarySensor* m_pcWatched;
  CBinarySensor* m_pcRight;
  CBinarySensor* m_pcLeft;
  CFpgaChopMotor* m_pcMotor;
  uint32_t m_ulSecondDuty;
  uint32_t m_ulThirdDuty;
  uint32_t m_ulFirstWait;
  uint32_t m_ulSecondWait;
  uint32_t m_ulStage;
  uint32_t m_ulMotorState;
  uint32_t m_ulHomingGuess;
  uint32_t m_ulLastTime;
  uint32_t m_ulLastDirection;
  uint16_t m_ausTimes[2];
};

extern CCutter& g_cCutter;

// The paper position in steps of the paper-feed stepper: relative and
// absolute feed moves with a chosen speed profile, counted pulse by pulse in
// the step interrupt, with the stepper stopped when the target is reached.
#pragma once

#include <cstdint>

class CStpmtr;

class CFeedPosition {
 public:
  // Parameter ids of SetParam.
  static constexpr uint32_t kParamCountMode = 3;
  static constexpr uint32_t kParamSpeedProfile = 4;
  static constexpr uint32_t kParamFreeRun = 5;

  explicit CFeedPosition(CStpmtr* stepper);

  // Idle again with the default profile; the position stays.
  int32_t Reset();
  // Count mode 0-3 (-1 and no change for another), speed profile, free
  // run; other ids are ignored.
  int32_t SetParam(uint32_t id, uint32_t value);
  int32_t SetPosition(uint32_t lines);
  int32_t GetPosition(uint32_t* lines);
  int32_t GetPositionRaw(int32_t* steps);
  int32_t GetDistanceToTarget(uint32_t* steps);
  uint32_t IsMoving() const { return m_ulMoving; }

  // Moves start the stepper by the speed profile and return its result;
  // -1 for a profile the build does not have. A move of no pulses ends at
  // once.
  int32_t MoveBy(int32_t steps);
  int32_t MoveByLines(int32_t lines);
  int32_t MoveTo(uint32_t lines, uint32_t offset_lines);

  // Once per paper-feed stepper pulse, in interrupt context.
  void OnStepTick();

  // Ends the move and stops the stepper holding it, or plainly.
  int32_t StopHold();
  int32_t Stop();
  // Ends the move without touching the stepper.
  int32_t ClearMoving();

 private:
  int32_t Start(uint32_t direction, uint32_t distance_steps);
  int32_t StartStepper(uint32_t pulses);

  volatile int32_t m_lPosition;
  int32_t m_lTarget;
  volatile uint32_t m_ulMoving;
  uint32_t m_ulCountMode;
  uint32_t m_ulSpeedProfile;
  uint32_t m_ulFreeRun;
  int32_t m_lIncrement;
  uint32_t m_ulStepSize;
  uint32_t m_ulDirection;
  uint32_t m_ulPulseCount;
  uint32_t m_ulPulsesPerCount;
  CStpmtr* m_pcStepper;
};

extern CFeedPosition& g_FeedPosition;

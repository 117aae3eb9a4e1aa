// Two-phase stepper motors: the motion state machine that walks a ramp
// table one entry per step pulse in the step interrupt (CStpmtr), and its
// hardware on the main FPGA (CStpmtr2Ph): an 8-bit driver control register
// and a pulse generator whose period register holds the half period of the
// step pulse in 60 MHz ticks.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

// Motion states.
constexpr uint32_t kStpStopped = 0;
constexpr uint32_t kStpConstant = 1;  // a constant period without ramp
constexpr uint32_t kStpRampHeld = 2;  // at the first entry of the ramp
constexpr uint32_t kStpAccel = 3;
constexpr uint32_t kStpDecel = 4;
constexpr uint32_t kStpTop = 5;      // at the top of the ramp
constexpr uint32_t kStpHolding = 6;  // stopped and energised
constexpr uint32_t kStpNoPendingState = 503;

class CStpmtr {
 public:
  explicit CStpmtr(const char* name);

  // Once per step pulse, in interrupt context: counts the step and walks
  // the ramp. -1 in a state without motion.
  int32_t OnStepTick();

  // Starts return 0 or the first failing hardware result (no pulses then).
  // Steps limit the run (0: none); the level is the driver's current level.
  int32_t StartConstant(uint32_t pulses_per_second, uint32_t direction, uint32_t level, uint32_t steps);
  // Ramp mode 1 holds the first entry; otherwise the motor accelerates.
  int32_t StartRamp(const uint32_t* table, uint32_t top_index, uint32_t direction, uint32_t level, uint32_t steps,
                    uint32_t ramp_mode);
  int32_t StartRampMove(const uint32_t* up_table, const uint32_t* down_table, uint32_t up_count, uint32_t down_count,
                        uint32_t direction, uint32_t level, uint32_t steps, uint32_t ramp_mode);

  int32_t Stop();
  // Stops, keeps the motor energised for the hold time, then powers it off.
  int32_t StopAndHold();
  // From acceleration or the top: decelerate and run on at the start rate,
  // or stop at the end.
  int32_t BeginDecel();
  int32_t BeginDecelStop();
  // Decelerates and waits (at most 3 s) until the deceleration has ended.
  int32_t WaitStopped();
  int32_t DecelAndHold();
  int32_t DecelAndStop();

  void GetState(uint32_t* state) const { *state = m_ulState; }
  void GetRemaining(uint32_t* steps) const { *steps = m_ulRemaining; }
  void GetRampIndex(uint32_t* index) const { *index = m_ulRampIndex; }
  void GetCurrentLevel(uint32_t* level) const { *level = m_ulCurrentLevel; }
  void SetCountdown(uint32_t steps) { m_ulCountdown = steps; }
  void GetCountdown(uint32_t* steps) const { *steps = m_ulCountdown; }
  void SetState(uint32_t state) { m_ulState = state; }
  void SetPendingState(uint32_t state) { m_ulPendingState = state; }
  void SetRemaining(uint32_t steps) { m_ulRemaining = steps; }
  void StampStopTime();
  const char* GetName() const { return m_pcName; }

  // Driver hardware (the base versions do nothing).
  virtual int32_t SetCurrent(uint32_t) { return 0; }
  virtual int32_t SetDirection(uint32_t) { return 0; }
  virtual int32_t SetPower(uint32_t) { return 0; }
  virtual int32_t SetAuxBit(uint32_t) { return 0; }
  virtual int32_t SetPeriod(uint32_t) { return 0; }
  virtual int32_t StartPulses() { return 0; }
  virtual int32_t StopPulses() { return 0; }

 protected:
  int32_t OnAccelTick();
  int32_t OnConstantTick();
  int32_t OnDecelTick();
  int32_t StartRun(uint32_t first_period, uint32_t direction, uint32_t level, uint32_t steps, uint32_t state);

  const char* m_pcName;
  uint32_t m_ulCurrentLevel;
  uint32_t m_ulRemaining;
  uint32_t m_ulCountdown;
  int32_t m_lDecelSteps;
  uint32_t m_ulRampIndex;
  uint32_t m_ulUpCount;
  uint32_t m_ulDownCount;
  uint32_t m_ulAccelLimit;
  uint32_t m_ulTriangular;
  const uint32_t* m_pulUpTable;
  const uint32_t* m_pulDownTable;
  volatile uint32_t m_ulPendingState;
  uint32_t m_ulStopAtEnd;
  uint32_t m_ulPowered;
#if MODEL_5310
  static uint32_t m_ulStopTime;  // the build's one stepper
#else
  uint32_t m_ulStopTime;
#endif
  uint32_t m_ulHoldOffMs;
  uint32_t m_ulHoldMs;
  volatile uint32_t m_ulState;
};

class CStpmtr2Ph : public CStpmtr {
 public:
  // The driver starts held in reset.
  CStpmtr2Ph(const char* name, uint32_t control_register, uint32_t pulse_channel, uint32_t direction_sense);

  int32_t SetCurrent(uint32_t level) override;
  int32_t SetDirection(uint32_t direction) override;
  int32_t SetPower(uint32_t on) override;
  int32_t SetAuxBit(uint32_t on) override;
  int32_t SetPeriod(uint32_t half_period) override;
  int32_t StartPulses() override;
  int32_t StopPulses() override;

  virtual int32_t SetCurrent0();
  virtual int32_t SetCurrent1();
  virtual int32_t SetCurrent2();
  virtual int32_t SetCurrent3();
  virtual int32_t DirBitOn();
  virtual int32_t DirBitOff();
  virtual int32_t PowerOn();
  virtual int32_t PowerOff();
  virtual int32_t AuxBitOn();
  virtual int32_t AuxBitOff();
  virtual int32_t SetHold(uint32_t on);
  virtual int32_t ResetDriver();
  // The driver's reserved operation: nothing, 0.
  int32_t CallReserved9() { return 0; }
  void GetHold(uint32_t* on) const { *on = m_ulHold; }

 private:
  int32_t WriteControl();
  int32_t ChangeControl(uint8_t clear, uint8_t set);
  int32_t SetCurrentLevel(uint8_t level);
  bool DrivesPower() const;

  uint8_t m_ucControl;
  uint32_t m_ulControlRegister;
  uint32_t m_ulChannel;
  uint32_t m_ulDirectionSense;
  uint32_t m_ulHold;
};

// The stepper-on seconds behind the setting "StpmOn[sec]     ".
extern int32_t g_lStpmOnSec;

extern CStpmtr2Ph& g_StpFeed;
#if !MODEL_5310
extern CStpmtr2Ph& g_StpSlitter;
#endif

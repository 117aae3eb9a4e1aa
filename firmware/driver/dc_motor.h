// DC motors on the main FPGA: an H-bridge whose two inputs are two bits of
// the motor-direction register (CDcMotor, CFpgaDcMotor), its supply chopped
// by one FPGA PWM channel (CChopMotor, CFpgaChopMotor). The mechanisms drive
// the motors through the chopper-motor interface.
#pragma once

#include <cstdint>

// Motion states.
constexpr uint32_t kDcStopped = 0;  // stopped or braked
constexpr uint32_t kDcForward = 1;
constexpr uint32_t kDcReverse = 2;

class CDcMotor {
 public:
  explicit CDcMotor(uint32_t inverted) : m_ulInverted(inverted), m_ulState(kDcStopped) {}
  virtual int32_t Forward() { return 0; }
  virtual int32_t Reverse() { return 0; }
  virtual int32_t Stop() { return 0; }
  virtual int32_t Brake() { return 0; }

  int32_t GetState(uint32_t* state) const {
    *state = m_ulState;
    return 0;
  }
  void SetInverted(uint32_t inverted) { m_ulInverted = inverted; }
  // The DC-motor service screen (the panel's): Enter runs or brakes, Menu
  // brakes and turns the direction round, Clear leaves.
  int32_t TestScreen();

 protected:
  uint32_t m_ulInverted;
  uint32_t m_ulState;
};

class CFpgaDcMotor : public CDcMotor {
 public:
  CFpgaDcMotor(uint32_t register_a, uint16_t mask_a, uint32_t register_b, uint16_t mask_b, uint32_t inverted);
  int32_t Forward() override;
  int32_t Reverse() override;
  int32_t Stop() override;
  int32_t Brake() override;

 private:
  // Bridge inputs as the inverted wiring has them; a motor that is not
  // inverted takes both the other way.
  int32_t Drive(uint32_t state, bool a, bool b);

  uint32_t m_ulRegisterA;
  uint32_t m_ulRegisterB;
  uint16_t m_usMaskA;
  uint16_t m_usMaskB;
};

class CChopMotor {
 public:
  virtual int32_t GetState(uint32_t*) { return 0; }
  virtual int32_t GetDuty(uint32_t*) { return 0; }
  virtual int32_t SetDuty(uint32_t) { return 0; }
  virtual int32_t GetPeriod(uint32_t*) { return 0; }
  virtual int32_t SetPeriod(uint32_t) { return 0; }
  virtual int32_t Forward() { return 0; }
  virtual int32_t Reverse() { return 0; }
  virtual int32_t Stop() { return 0; }
  virtual int32_t Brake() { return 0; }
};

class CFpgaChopMotor : public CChopMotor {
 public:
  // Period 2000, duty 50 %.
  CFpgaChopMotor(CDcMotor* motor, uint32_t pwm_channel);
  int32_t GetState(uint32_t* state) override;
  int32_t GetDuty(uint32_t* percent) override;
  int32_t SetDuty(uint32_t percent) override;
  int32_t GetPeriod(uint32_t* period) override;
  int32_t SetPeriod(uint32_t period) override;
  int32_t Forward() override;
  int32_t Reverse() override;
  int32_t Stop() override;
  int32_t Brake() override;
  // The chopper-motor service screen (the panel's): Enter runs or stops in
  // the direction of the sign (1 plus, else minus), + and - change the
  // duty, Clear leaves.
  int32_t TestScreen(uint32_t direction_sign);

 private:
  uint32_t m_ulDuty;
  uint32_t m_ulPeriod;
  CDcMotor* m_pcMotor;
  uint32_t m_ulChannel;
};

extern CFpgaChopMotor& g_ChopRibbonTakeUp;
extern CFpgaChopMotor& g_ChopRibbonSupply;
extern CFpgaChopMotor& g_ChopCutter;
extern CFpgaChopMotor& g_ChopHProll;
// The slitter's, in its model's backend.
extern CFpgaDcMotor& g_DcSlitterL;
extern CFpgaChopMotor& g_ChopSlitterL;
extern CFpgaDcMotor& g_DcSlitterR;
extern CFpgaChopMotor& g_ChopSlitterR;
extern CFpgaDcMotor& g_DcSlitPinch;
extern CFpgaChopMotor& g_ChopSlitPinch;

// Constructs the motors in their order, each DC motor before its chopper
// motor (static initialisation); the slitter's follow, by its backend.
void ConstructMotors();
// A DC motor and then its chopper motor on a PWM channel, whose direction
// bits are 2 x channel and the next.
void ConstructMotorPair(CFpgaDcMotor& dc, CFpgaChopMotor& chop, uint32_t channel);

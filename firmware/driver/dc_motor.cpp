/*
 * Turns motion commands into two direction bits per motor and gives each motor a PWM channel for
 * its supply. A chopper motor passes Forward, Reverse, Stop and Brake on to its DC motor, and
 * sends period and duty to the FPGA itself. The two sides are independent: stopping a motor leaves
 * its PWM settings as they are. ConstructMotors builds four such pairs, each tied to one channel
 * number.
 */
#include "firmware/driver/dc_motor.h"

#include "firmware/base/model.h"
#include "firmware/driver/fpga_reg.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kInitialPeriod = 2000;
constexpr uint32_t kInitialDuty = 50;

}  // namespace

// ---- DC motor ----

CFpgaDcMotor::CFpgaDcMotor(uint32_t register_a, uint16_t mask_a, uint32_t register_b, uint16_t mask_b,
                           uint32_t inverted)
    : CDcMotor(inverted), m_ulRegisterA(register_a), m_ulRegisterB(register_b), m_usMaskA(mask_a), m_usMaskB(mask_b) {}

// The state is recorded before the register writes, so GetState gives the motion last asked for
// even when a write fails. The bits change one after the other: going from forward to reverse on
// inverted wiring, a is set first, so both are briefly set, the brake pattern, before b is
// cleared.
int32_t CFpgaDcMotor::Drive(uint32_t state, bool a, bool b) {
  m_ulState = state;
  if (m_ulInverted != 1) {
    a = !a;
    b = !b;
  }
  int32_t result = a ? g_FpgaReg.SetBits(m_ulRegisterA, m_usMaskA) : g_FpgaReg.ClearBits(m_ulRegisterA, m_usMaskA);
  if (result == 0) {
    result = b ? g_FpgaReg.SetBits(m_ulRegisterB, m_usMaskB) : g_FpgaReg.ClearBits(m_ulRegisterB, m_usMaskB);
  }
  return result;
}

int32_t CFpgaDcMotor::Forward() { return Drive(kDcForward, false, true); }
int32_t CFpgaDcMotor::Reverse() { return Drive(kDcReverse, true, false); }
int32_t CFpgaDcMotor::Stop() { return Drive(kDcStopped, false, false); }
int32_t CFpgaDcMotor::Brake() { return Drive(kDcStopped, true, true); }

// ---- chopper motor ----

CFpgaChopMotor::CFpgaChopMotor(CDcMotor* motor, uint32_t pwm_channel)
    : m_ulDuty(0), m_ulPeriod(0), m_pcMotor(motor), m_ulChannel(pwm_channel) {
  SetPeriod(kInitialPeriod);
  SetDuty(kInitialDuty);
}

int32_t CFpgaChopMotor::GetState(uint32_t* state) { return m_pcMotor->GetState(state); }

int32_t CFpgaChopMotor::GetDuty(uint32_t* percent) {
  *percent = m_ulDuty;
  return 0;
}

// The stored percent is the one asked for, kept even if the FPGA write fails.
int32_t CFpgaChopMotor::SetDuty(uint32_t percent) {
  m_ulDuty = percent;
  return g_FpgaReg.SetPwmDuty(m_ulChannel, percent);
}

int32_t CFpgaChopMotor::GetPeriod(uint32_t* period) {
  *period = m_ulPeriod;
  return 0;
}

int32_t CFpgaChopMotor::SetPeriod(uint32_t period) {
  m_ulPeriod = period;
  return g_FpgaReg.SetPwmPeriod(m_ulChannel, period);
}

int32_t CFpgaChopMotor::Forward() { return m_pcMotor->Forward(); }
int32_t CFpgaChopMotor::Reverse() { return m_pcMotor->Reverse(); }
int32_t CFpgaChopMotor::Stop() { return m_pcMotor->Stop(); }
int32_t CFpgaChopMotor::Brake() { return m_pcMotor->Brake(); }

// ---- the motors of the printer ----

namespace {

constexpr uint32_t kMotorDirection = 0x64000034;

}  // namespace

void ConstructMotorPair(CFpgaDcMotor& dc, CFpgaChopMotor& chop, uint32_t channel) {
  // Channel 2 gets the masks 0x10 and 0x20. Channels up to 7 fit the 16-bit masks; from 8 on the
  // cast leaves 0.
  const uint16_t mask_a = static_cast<uint16_t>(1u << (2 * channel));
  FwConstruct(dc, kMotorDirection, mask_a, kMotorDirection, static_cast<uint16_t>(mask_a << 1), 1u);
  FwConstruct(chop, &dc, channel);
}

FW_OBJECT(CFpgaDcMotor, g_DcRibbonTakeUp);
FW_OBJECT(CFpgaChopMotor, g_ChopRibbonTakeUp);
FW_OBJECT(CFpgaDcMotor, g_DcRibbonSupply);
FW_OBJECT(CFpgaChopMotor, g_ChopRibbonSupply);
FW_OBJECT(CFpgaDcMotor, g_DcCutter);
FW_OBJECT(CFpgaChopMotor, g_ChopCutter);
FW_OBJECT(CFpgaDcMotor, g_DcHProll);
FW_OBJECT(CFpgaChopMotor, g_ChopHProll);

void ConstructMotors() {
  ConstructMotorPair(g_DcRibbonTakeUp, g_ChopRibbonTakeUp, 0);
  ConstructMotorPair(g_DcRibbonSupply, g_ChopRibbonSupply, 1);
  ConstructMotorPair(g_DcCutter, g_ChopCutter, 2);
  ConstructMotorPair(g_DcHProll, g_ChopHProll, 3);
}

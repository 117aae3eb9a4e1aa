/*
 * Switches LEDs through output ports and remembers their state, which On and Off record only after
 * the port reports success. For port LEDs flicker is just a recorded state: the pin moves when
 * ShowPhase or ShowAntiPhase is called, according to the phase last given to SetPhase. FPGA LEDs
 * add a brightness, written as a PWM duty worked out from the period register.
 */
#include "firmware/driver/led.h"

#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/io_port.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CPortLed, g_PowerLed);
FW_OBJECT(CPortLed, g_ErrorLed);

namespace {

// The FPGA's PWM counts 60 clocks per period unit.
constexpr uint32_t kPwmClocksPerUnit = 60;
constexpr uint32_t kInitialPeriod = 10;

}  // namespace

int32_t CLed::SetPhase(uint32_t phase) {
  m_ulPhase = phase;
  return 0;
}

int32_t CLed::GetState(uint32_t* state) const {
  *state = m_ulState;
  return 0;
}

// ---- port LED ----

CPortLed::CPortLed(const char* name, COutputPort* port, uint32_t initial_state, uint32_t active_level)
    : CLed(name), m_pcPort(port), m_ulActiveLevel(active_level) {
  switch (initial_state) {
    case kLedOff: Off(); break;
    case kLedOn: On(); break;
    // Any other value selects flicker, which leaves the port undriven until a phase is shown.
    default: SetFlicker(); break;
  }
}

// With active level 1, lit means port On. With another level the two swap, so lit means port Off.
int32_t CPortLed::Drive(bool lit) { return lit == (m_ulActiveLevel == 1) ? m_pcPort->On() : m_pcPort->Off(); }

int32_t CPortLed::On() {
  const int32_t result = Drive(true);
  if (result == 0) m_ulState = kLedOn;
  return result;
}

int32_t CPortLed::Off() {
  const int32_t result = Drive(false);
  if (result == 0) m_ulState = kLedOff;
  return result;
}

int32_t CPortLed::SetFlicker() {
  m_ulState = kLedFlicker;
  return 0;
}

int32_t CPortLed::ShowPhase() { return Drive(m_ulPhase == 0); }
int32_t CPortLed::ShowAntiPhase() { return Drive(m_ulPhase != 0); }
// Flicker counts as not lit, so toggling a flickering LED calls On.
int32_t CPortLed::Toggle() { return m_ulState == kLedOn ? Off() : On(); }

// ---- FPGA LED ----

CFpgaLed::CFpgaLed(const char* name, COutputPort* port, uint32_t period_register, uint32_t duty_register,
                   uint32_t brightness, uint32_t initial_on)
    : CLed(name),
      m_pcPort(port),
      m_ulPeriodRegister(period_register),
      m_ulDutyRegister(duty_register),
      m_ulBrightness(0),
      m_ulPeriod(0) {
  // The period goes first because SetBrightness reads it back to compute the duty.
  SetPeriod(kInitialPeriod);
  SetBrightness(brightness);
  if (initial_on == 1) {
    On();
  } else {
    Off();
  }
}

int32_t CFpgaLed::On() {
  const int32_t result = m_pcPort->On();
  if (result == 0) m_ulState = kLedOn;
  return result;
}

int32_t CFpgaLed::Off() {
  const int32_t result = m_pcPort->Off();
  if (result == 0) m_ulState = kLedOff;
  return result;
}

int32_t CFpgaLed::GetBrightness(uint32_t* percent) {
  *percent = m_ulBrightness;
  return 0;
}

int32_t CFpgaLed::SetBrightness(uint32_t percent) {
  uint16_t period = 0;
  int32_t result = g_FpgaReg.Read(m_ulPeriodRegister, &period);
  // Integer division rounds down. The initial period of 10 units is 600 clocks, so 25 percent
  // gives 600 * 25 / 100 = 150.
  if (result == 0) result = g_FpgaReg.Write(m_ulDutyRegister, period * percent / 100);
  if (result == 0) m_ulBrightness = percent;
  return result;
}

int32_t CFpgaLed::GetPeriod(uint32_t* period) {
  *period = m_ulPeriod;
  return 0;
}

int32_t CFpgaLed::SetPeriod(uint32_t period) {
  // The register takes 16 bits, so 1092 units (65520 clocks) is the longest period that fits. The
  // duty is not rescaled here; call SetBrightness afterwards to keep the ratio.
  const int32_t result = g_FpgaReg.Write(m_ulPeriodRegister, (period * kPwmClocksPerUnit) & 0xFFFF);
  if (result == 0) m_ulPeriod = period;
  return result;
}

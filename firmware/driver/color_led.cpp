/*
 * Switches one PWM channel of a three-colour LED through g_FpgaReg and remembers whether it is
 * off, on or flickering. On, OnWithDuty and Off change the output and record the new state once
 * the FPGA calls have succeeded, while the Drive methods move the output alone. Blinking through
 * them therefore does not disturb what GetState reports.
 */
#include "firmware/driver/color_led.h"

#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/led.h"
#include "firmware/driver/setting_access.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CColorLed, g_ColorLedR);
FW_OBJECT(CColorLed, g_ColorLedG);
FW_OBJECT(CColorLed, g_ColorLedB);

namespace {

// Full brightness: the on time covers the whole period.
constexpr uint32_t kFullPeriod = 2344;

}  // namespace

CColorLed::CColorLed(const char* name, uint32_t channel, CSettingValue* period, CSettingValue* on_time)
    : m_pcName(name), m_ulChannel(channel), m_ulState(kLedOff), m_pcPeriod(period), m_pcOnTime(on_time) {
  Off();
}

int32_t CColorLed::On() {
  if (m_ulState == kLedOn) return 0;
  const int32_t result = DriveOn();
  if (result == 0) m_ulState = kLedOn;
  return result;
}

// Does nothing while the state is on, so a new duty takes effect only after Off or SetFlicker.
int32_t CColorLed::OnWithDuty(uint32_t percent) {
  if (m_ulState == kLedOn) return 0;
  const int32_t result = DriveDuty(percent);
  if (result == 0) m_ulState = kLedOn;
  return result;
}

int32_t CColorLed::Off() {
  const int32_t result = g_FpgaReg.DisableColorLed(m_ulChannel);
  if (result == 0) m_ulState = kLedOff;
  return result;
}

int32_t CColorLed::SetFlicker() {
  m_ulState = kLedFlicker;
  return 0;
}

int32_t CColorLed::DriveOn() {
  const int32_t result = g_FpgaReg.LoadColorLedTiming(m_ulChannel);
  return result == 0 ? g_FpgaReg.EnableColorLed(m_ulChannel) : result;
}

int32_t CColorLed::DriveDuty(uint32_t percent) {
  uint32_t period = kFullPeriod;
  uint32_t on_time = kFullPeriod;
  if (percent <= 99) {
    period = static_cast<uint32_t>(SettingValueOf(m_pcPeriod));
    // Adding 50 rounds to the nearest count: a period of 150 at 33 percent gives (4950 + 50) / 100
    // = 50, where plain division gives 49.
    on_time = (period * percent + 50) / 100;
  }
  const int32_t result = g_FpgaReg.SetColorLedTiming(m_ulChannel, period & 0xFFFF, on_time & 0xFFFF);
  return result == 0 ? g_FpgaReg.EnableColorLed(m_ulChannel) : result;
}

int32_t CColorLed::DriveOff() { return g_FpgaReg.DisableColorLed(m_ulChannel); }

int32_t CColorLed::GetState(uint32_t* state) const {
  *state = m_ulState;
  return 0;
}

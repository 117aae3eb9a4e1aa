// One colour of the three-colour LED that lights the colour-mark sensor and
// also shows the printer's state, on an FPGA LED PWM channel.
#pragma once

#include <cstdint>

class CSettingValue;

class CColorLed {
 public:
  // Channel 1 red, 2 green, 3 blue; the settings hold the channel's period
  // and on time.
  CColorLed(const char* name, uint32_t channel, CSettingValue* period, CSettingValue* on_time);
  // On at the settings' timing.
  int32_t On();
  int32_t OnWithDuty(uint32_t percent);
  int32_t Off();
  int32_t SetFlicker();
  // Drive the output without changing the state (the LED task's blinking).
  int32_t DriveOn();
  int32_t DriveDuty(uint32_t percent);
  int32_t DriveOff();
  int32_t GetState(uint32_t* state) const;
  // The colour sensor's reading in volts while Enter switches the LED;
  // Clear leaves. 0, or the failure of a reading.
  int32_t TestScreen();

 private:
  const char* m_pcName;
  uint32_t m_ulChannel;
  uint32_t m_ulState;
  CSettingValue* m_pcPeriod;
  // On loads the timing through the FPGA layer, which looks the settings up
  // itself.
  [[maybe_unused]] CSettingValue* m_pcOnTime;
};

extern CColorLed& g_ColorLedR;
extern CColorLed& g_ColorLedG;
extern CColorLed& g_ColorLedB;

// The state LEDs: the panel's power and error LEDs (on, off, blinking) and
// the three-colour LED (off, steady or flickering at a duty), keyed by the
// error class; the LED task blinks them on its ticks.
#pragma once

#include <cstdint>

#include "firmware/base/settings.h"

// Panel LED modes; any other mode leaves the LED as it is.
enum EPanelLedMode : uint32_t { kPanelLedOn = 0, kPanelLedOff = 1, kPanelLedBlink = 2, kPanelLedKeep = 3 };

class CStateLed {
 public:
  CStateLed();
  int32_t SetPanelLeds(uint32_t power_mode, uint32_t error_mode);
  int32_t ShowClass(int32_t error_class);
  int32_t ShowStateLed(int32_t key);
  int32_t ShowPanelClass(int32_t key);
  int32_t GetStateKey() const { return m_lStateKey; }
  // The LED task's tick; the period is how long the task sleeps until the
  // next.
  int32_t Tick(uint32_t* period);

 private:
  uint32_t m_ulTick;
  uint32_t m_ulBlinkPeriod;
  int32_t m_lStateKey;
};

extern CStateLed& g_cStateLed;

struct SStateLedColor {
  int32_t lKey;
  uint32_t ulRed, ulGreen, ulBlue;  // percent
  uint32_t ulMode;                  // 0 off, 1 steady, 2 flicker
  ESettingModels eModels = kBothModels;
};

struct SStateLedPanel {
  int32_t lKey;
  uint32_t ulPowerMode, ulErrorMode;
  uint32_t ulPowerPhase, ulErrorPhase;
  uint32_t ulPeriodMs;
  ESettingModels eModels = kBothModels;
};

// Both end with the key -1 row, the default for keys not listed.
extern const SStateLedColor* const g_sStateLedColorTable;
extern const SStateLedPanel* const g_sStateLedPanelTable;

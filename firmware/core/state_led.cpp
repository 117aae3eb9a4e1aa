/*
 * Turns an error class into a pattern on the two panel LEDs and the three colour LEDs. ShowClass
 * looks the key up in two tables and sets each LED's mode; Tick then does the blinking for the
 * LEDs it finds flickering. The colour flicker duties pass from one to the other through the
 * LedDuty settings, which must be built before a flicker is shown.
 */
#include "firmware/core/state_led.h"

#include "firmware/base/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/led.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CStateLed, g_cStateLed);

const SStateLedColor g_sStateLedColorTable[] = {
    {0, 0, 0, 0, 0},   {1, 0, 0, 0, 0},   {2, 0, 0, 0, 0},   {3, 25, 0, 0, 2}, {4, 0, 0, 0, 0},
    {5, 25, 25, 0, 2}, {6, 25, 0, 25, 1}, {7, 25, 25, 0, 1}, {8, 0, 0, 0, 0},  {9, 0, 0, 25, 1},
#if !MODEL_5310
    {10, 0, 25, 0, 1},
#endif
    {-1, 0, 0, 0, 0},
};

// Key 0 turns both panel LEDs on, since mode 0 means on; the last row, for unlisted keys, lights
// the power LED alone.
const SStateLedPanel g_sStateLedPanelTable[] = {
    {0, 0, 0, 0, 0, 500},  {1, 2, 0, 0, 0, 100}, {2, 0, 2, 0, 0, 100}, {3, 0, 2, 0, 0, 100}, {4, 0, 2, 0, 0, 500},
    {5, 0, 2, 0, 0, 100},  {6, 0, 2, 0, 0, 500}, {7, 0, 2, 0, 0, 500}, {8, 2, 2, 0, 1, 500}, {9, 2, 2, 0, 0, 500},
#if !MODEL_5310
    {10, 0, 2, 0, 0, 500},
#endif
    {-1, 0, 1, 0, 0, 500},
};

namespace {

constexpr uint32_t kDefaultPeriodMs = 500;
constexpr uint32_t kColorSteady = 1;
constexpr uint32_t kColorFlicker = 2;
// "LedDuty-R[%]:", "LedDuty-G[%]:", "LedDuty-B[%]:": the flicker duties.
constexpr uint32_t kSettingLedDuty[] = {kSettingLedDutyR, kSettingLedDutyG, kSettingLedDutyB};

constexpr uint32_t kColors = 3;

CColorLed& ColorLed(uint32_t color) {
  switch (color) {
    case 0: return g_ColorLedR;
    case 1: return g_ColorLedG;
    default: return g_ColorLedB;
  }
}

// Stops at the key -1 row when nothing matches, so each table needs that row, and a row after it
// would not be reached.
template <class Row>
const Row& FindRow(const Row* table, int32_t key) {
  while (table->lKey != -1 && table->lKey != key) ++table;
  return *table;
}

// Sets the blink phase, then the mode; a LED already in the mode is left as
// it is, so a blinking LED keeps its rhythm.
void SetPanelLed(CPortLed& led, uint32_t mode, uint32_t phase) {
  led.SetPhase(phase);
  uint32_t state = 0;
  led.GetState(&state);
  switch (mode) {
    case kPanelLedOn:
      if (state != kLedOn) {
        led.Off();
        led.On();
      }
      break;
    case kPanelLedOff:
      if (state != kLedOff) led.Off();
      break;
    case kPanelLedBlink:
      if (state != kLedFlicker) {
        led.Off();
        led.SetFlicker();
      }
      break;
    default: break;
  }
}

void ApplyColorRow(const SStateLedColor& row) {
  const uint32_t duty[] = {row.ulRed, row.ulGreen, row.ulBlue};
  // All three go dark first, so mode 0 needs no branch below.
  for (uint32_t i = 0; i < kColors; ++i) ColorLed(i).Off();
  for (uint32_t i = 0; i < kColors; ++i) {
    if (row.ulMode == kColorSteady) {
      ColorLed(i).OnWithDuty(duty[i]);
    } else if (row.ulMode == kColorFlicker) {
      // The duty goes in before the flicker starts, because Tick reads it from the setting. Row 3
      // gives red 25 and leaves green and blue flickering at 0, which Tick does not drive.
      SettingByNumber(kSettingLedDuty[i])->Set(static_cast<int32_t>(duty[i]));
      ColorLed(i).SetFlicker();
    }
  }
}

// Both panel LEDs get the same odd flag, so their stored phases decide the pattern: class 8 has
// phases 0 and 1 and alternates, class 9 blinks in step.
void BlinkPanelLed(CPortLed& led, bool odd) {
  uint32_t state = 0;
  led.GetState(&state);
  if (state != kLedFlicker) return;
  if (odd) {
    led.ShowPhase();
  } else {
    led.ShowAntiPhase();
  }
}

}  // namespace

CStateLed::CStateLed() : m_ulTick(0), m_ulBlinkPeriod(kDefaultPeriodMs), m_lStateKey(-1) {}

int32_t CStateLed::SetPanelLeds(uint32_t power_mode, uint32_t error_mode) {
  m_ulBlinkPeriod = kDefaultPeriodMs;
  SetPanelLed(g_PowerLed, power_mode, 0);
  SetPanelLed(g_ErrorLed, error_mode, 0);
  return 0;
}

int32_t CStateLed::ShowClass(int32_t error_class) {
  ShowPanelClass(error_class);
  return ShowStateLed(error_class);
}

int32_t CStateLed::ShowStateLed(int32_t key) {
  const SStateLedColor& row = FindRow(g_sStateLedColorTable, key);
  // Keeps the key of the row found, not the one asked for: an unlisted key 42 is recorded as -1.
  m_lStateKey = row.lKey;
  ApplyColorRow(row);
  return 0;
}

int32_t CStateLed::ShowPanelClass(int32_t key) {
  const SStateLedPanel& row = FindRow(g_sStateLedPanelTable, key);
  m_ulBlinkPeriod = row.ulPeriodMs;
  SetPanelLed(g_PowerLed, row.ulPowerMode, row.ulPowerPhase);
  SetPanelLed(g_ErrorLed, row.ulErrorMode, row.ulErrorPhase);
  return 0;
}

int32_t CStateLed::Tick(uint32_t* period) {
  // The first tick is odd. Colour LEDs are driven on odd ticks and dark on even ones, so a period
  // of 500 ms makes a 1000 ms cycle.
  const bool odd = (++m_ulTick & 1) != 0;
  BlinkPanelLed(g_PowerLed, odd);
  BlinkPanelLed(g_ErrorLed, odd);
  for (uint32_t i = 0; i < kColors; ++i) {
    uint32_t state = 0;
    ColorLed(i).GetState(&state);
    if (state != kLedFlicker) continue;
    int32_t duty = 0;
    SettingByNumber(kSettingLedDuty[i])->Get(&duty);
    if (!odd) {
      ColorLed(i).DriveOff();
    } else if (duty != 0) {
      ColorLed(i).DriveDuty(static_cast<uint32_t>(duty));
    }
  }
  *period = m_ulBlinkPeriod;
  return 0;
}

// The settings' panel editors, defined here with the rest of the panel.
#include <cstdio>

#include "firmware/core/host_pump.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/time_base.h"
#include "firmware/panel/number_text.h"

struct CSettingValue::SKeyStep {
  uint32_t ulKey;
  int32_t lStep;
};

namespace {

constexpr uint32_t kLineLength = 16;
constexpr char kBlankLine[] = "                ";
constexpr int32_t kLargestStep = 100000;
constexpr uint32_t kStepShowMs = 200;
constexpr uint32_t kDecimalBlankMs = 500;
constexpr uint32_t kInlineBlankMs = 200;
constexpr uint32_t kHexDigitsShown = 4;
constexpr uint32_t kKeyPlus10000 = 19;
constexpr uint32_t kKeyMinus10000 = 12;

// A pause of the panel screens that keeps the host channel served.
void PanelPause(uint32_t ms) {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  while (g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs()) < ms) PumpHostChannel();
}

}  // namespace

// An upward step wraps from the maximum to the minimum and otherwise stops
// at the maximum; a downward step the other way round.
int32_t CSettingValue::Step(int32_t value, int32_t step) const {
  const int64_t next = static_cast<int64_t>(value) + step;
  if (step > 0) {
    if (value == m_lMax) return m_lMin;
    return next > m_lMax ? m_lMax : static_cast<int32_t>(next);
  }
  if (value == m_lMin) return m_lMax;
  return next < m_lMin ? m_lMin : static_cast<int32_t>(next);
}

uint32_t CSettingValue::FieldWidth() const {
  uint32_t max_digits = 0, min_digits = 0;
  GetDigitCount(m_lMax, &max_digits);
  GetDigitCount(m_lMin, &min_digits);
  return max_digits > min_digits ? max_digits : min_digits;
}

void CSettingValue::ShowLabel() const { g_cLcd.WriteText(m_pcLabel, 0, kLineLength); }

// The value right-aligned at the end of line 1, with one character before
// it, over a blanked field.
void CSettingValue::ShowDecimal(int32_t value, uint32_t field_width) const {
  const char* text = FormatDecimal(value, 0);
  uint32_t digits = 0;
  GetDigitCount(value, &digits);
  const uint32_t shown = digits + 1;
  g_cLcd.WriteText(kBlankLine, static_cast<uint16_t>(kLineLength - field_width), static_cast<uint16_t>(field_width));
  g_cLcd.WriteText(text + kNumberTextLength - shown, static_cast<uint16_t>(kLineLength - shown),
                   static_cast<uint16_t>(shown));
}

// Enter in an editor: store, update a colour LED, blank line 1 a moment.
void CSettingValue::StoreEdited(int32_t value, uint32_t blank_ms) {
  Set(value);
  SetColorLedRegister(this, m_lValue);
  g_cLcd.WriteLine(kBlankLine);
  PanelPause(blank_ms);
  ShowLabel();
}

int32_t CSettingValue::EditDecimal() {
  const uint32_t field_width = FieldWidth();
  ShowLabel();
  int32_t working = m_lValue;
  int32_t step = 1;
  for (;;) {
    ShowDecimal(working, field_width);
    const uint32_t key = WaitPanelKey();
    if (key == kKeyMenu || key == kKeyAdvance) {
      if (key == kKeyMenu) {
        step = step == kLargestStep ? 1 : step * 10;
      } else {
        step = step == 1 ? kLargestStep : step / 10;
      }
      char saved[kLineLength];
      g_cLcd.ReadLine(saved);
      char text[32];
      std::snprintf(text, sizeof(text), "+/- ... %3d     ", static_cast<int>(step));
      g_cLcd.WriteLine(text);
      PanelPause(kStepShowMs);
      g_cLcd.WriteLine(saved);
    } else if (key == kKeyPlus) {
      working = Step(working, step);
    } else if (key == kKeyMinus) {
      working = Step(working, -step);
    } else if (key == kKeyEnter) {
      StoreEdited(working, kDecimalBlankMs);
    } else if (key == kKeyClear) {
      return 0;
    }
  }
}

int32_t CSettingValue::EditWithSteps(const SKeyStep* steps, uint32_t step_count, bool hex) {
  const uint32_t field_width = FieldWidth();
  ShowLabel();
  int32_t working = m_lValue;
  for (;;) {
    if (hex) {
      const char* text = FormatHex(static_cast<uint32_t>(working));
      g_cLcd.WriteText(text + kNumberTextLength - kHexDigitsShown, kLineLength - kHexDigitsShown, kHexDigitsShown);
    } else {
      ShowDecimal(working, field_width);
    }
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) return 0;
    if (key == kKeyEnter) StoreEdited(working, kInlineBlankMs);
    for (uint32_t i = 0; i < step_count; ++i) {
      if (steps[i].ulKey == key) working = Step(working, steps[i].lStep);
    }
  }
}

int32_t CSettingValue::EditDecimalInline() {
  static constexpr SKeyStep kSteps[] = {{kKeyMenu, 1000},  {kKeyAdvance, -1000},   {kKeyPlus, 100},
                                        {kKeyMinus, -100}, {kKeyPlus10000, 10000}, {kKeyMinus10000, -10000}};
  return EditWithSteps(kSteps, sizeof(kSteps) / sizeof(kSteps[0]), false);
}

int32_t CSettingValue::EditHex() {
  static constexpr SKeyStep kSteps[] = {{kKeyMenu, 16},  {kKeyAdvance, -16},   {kKeyPlus, 1},
                                        {kKeyMinus, -1}, {kKeyPlus10000, 256}, {kKeyMinus10000, -256}};
  return EditWithSteps(kSteps, sizeof(kSteps) / sizeof(kSteps[0]), true);
}

// Enter, Enter at "Reset?", Enter at "Really?" restores the default. Any
// other key at "Really?" but Clear shows the value again; every other way
// leaves.
int32_t CSettingValue::EditResettable() {
  for (;;) {
    ShowLabel();
    char text[16];
    std::snprintf(text, sizeof(text), ":%05ld", static_cast<long>(m_lValue));
    g_cLcd.WriteText(text, 10, 6);
    if (WaitPanelKey() != kKeyEnter) return 0;
    ShowLabel();
    g_cLcd.WriteText("Reset?", 10, 6);
    if (WaitPanelKey() != kKeyEnter) return 0;
    g_cLcd.WriteLine("Really?         ");
    const uint32_t key = WaitPanelKey();
    if (key == kKeyEnter) {
      ResetToDefault();
      return 0;
    }
    if (key == kKeyClear) return 0;
  }
}

// A bounded setting value: a signed 32-bit value with a 16-character panel
// label, inclusive limits and a default, optionally written through to an
// EEPROM parameter slot. Every adjustable number of the printer is one.
#pragma once

#include <cstdint>

class CEepParam;

class CSettingValue {
 public:
  // With a slot, the value is loaded from it (not range-checked); without
  // one it starts at the default.
  CSettingValue(const char* label, int32_t min, int32_t max, CEepParam* slot, int32_t default_value);

  int32_t Get(int32_t* value) const;
  // -1 and no change outside the limits; with a slot, the slot write's result.
  int32_t Set(int32_t value);
  int32_t ResetToDefault();
  int32_t SetNoSave(int32_t value);
  int32_t ResetNoSave();
  int32_t GetMin(int32_t* min) const;
  int32_t GetMax(int32_t* max) const;
  int32_t GetDefault(int32_t* default_value) const;
  // Decimal characters of a value: its digits (at most 8) and a minus sign.
  int32_t GetDigitCount(int32_t value, uint32_t* count) const;
  const char* GetLabel() const { return m_pcLabel; }

  // The panel's editors; each returns 0 when the operator leaves it with
  // Clear.
  int32_t EditDecimal();
  int32_t EditDecimalInline();
  int32_t EditHex();
  int32_t EditResettable();

 private:
  struct SKeyStep;
  int32_t Step(int32_t value, int32_t step) const;
  uint32_t FieldWidth() const;
  void ShowLabel() const;
  void ShowDecimal(int32_t value, uint32_t field_width) const;
  void StoreEdited(int32_t value, uint32_t blank_ms);
  int32_t EditWithSteps(const SKeyStep* steps, uint32_t step_count, bool hex);

  const char* m_pcLabel;
  int32_t m_lValue;
  int32_t m_lMin;
  int32_t m_lMax;
  CEepParam* m_pcEepParam;
  uint16_t m_usWidth;  // how the value is kept in its slot, chosen from the limits
  int32_t m_lDefault;
};

// Writes the value to the FPGA when the setting is one of the colour LEDs'
// cycle or on-time settings; other settings are left alone.
void SetColorLedRegister(const CSettingValue* setting, int32_t value);

/*
 * Keeps a bounded number in RAM and, when it has an EEPROM slot, mirrors it there. The limits
 * choose a storage width once, in the constructor; loading uses it to extend the sign, and Set
 * uses it to mask the value before the write. The NoSave methods change only the RAM copy, and
 * both resets pass the same limit check as an ordinary change.
 */
#include "firmware/core/setting_value.h"

#include "firmware/core/eep_param.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/setting_access.h"

namespace {

constexpr uint32_t kMaxDigits = 8;

enum EWidth : uint16_t { kWidthSigned8, kWidthUnsigned8, kWidthSigned16, kWidth32 };

// The tests run in this order: 0..100 is signed 8-bit, 0..65535 32-bit.
EWidth WidthFor(int32_t min, int32_t max) {
  if (min >= -128 && max <= 127) return kWidthSigned8;
  if (min >= 0 && max <= 255) return kWidthUnsigned8;
  if (min >= -32768 && max <= 32767) return kWidthSigned16;
  return kWidth32;
}

}  // namespace

CSettingValue::CSettingValue(const char* label, int32_t min, int32_t max, CEepParam* slot, int32_t default_value)
    : m_pcLabel(label),
      m_lValue(default_value),
      m_lMin(min),
      m_lMax(max),
      m_pcEepParam(slot),
      m_usWidth(WidthFor(min, max)),
      m_lDefault(default_value) {
  if (slot == nullptr) return;
  uint32_t stored = 0;
  slot->Read(&stored);  // an unreadable slot gives 0
  switch (m_usWidth) {
    // Brings back the sign that Set masked off: -2 is stored as 0xFE and loads as -2. Unsigned
    // 8-bit values take the default case, where no sign is extended.
    case kWidthSigned8: m_lValue = static_cast<int8_t>(stored & 0xFF); break;
    case kWidthSigned16: m_lValue = static_cast<int16_t>(stored & 0xFFFF); break;
    default: m_lValue = static_cast<int32_t>(stored); break;
  }
}

int32_t CSettingValue::Get(int32_t* value) const {
  *value = m_lValue;
  return 0;
}

int32_t CSettingValue::Set(int32_t value) {
  if (value < m_lMin || value > m_lMax) return -1;
  // RAM changes before the slot is written, so after a failed write the new value stays in use and
  // the caller gets the write's result.
  m_lValue = value;
  if (m_pcEepParam == nullptr) return 0;
  uint32_t stored = static_cast<uint32_t>(value);
  if (m_usWidth == kWidthSigned8 || m_usWidth == kWidthUnsigned8) {
    stored &= 0xFF;
  } else if (m_usWidth == kWidthSigned16) {
    stored &= 0xFFFF;
  }
  return m_pcEepParam->Write(&stored);
}

int32_t CSettingValue::ResetToDefault() { return Set(m_lDefault); }

int32_t CSettingValue::SetNoSave(int32_t value) {
  if (value < m_lMin || value > m_lMax) return -1;
  m_lValue = value;
  return 0;
}

int32_t CSettingValue::ResetNoSave() { return SetNoSave(m_lDefault); }

int32_t CSettingValue::GetMin(int32_t* min) const {
  *min = m_lMin;
  return 0;
}

int32_t CSettingValue::GetMax(int32_t* max) const {
  *max = m_lMax;
  return 0;
}

int32_t CSettingValue::GetDefault(int32_t* default_value) const {
  *default_value = m_lDefault;
  return 0;
}

int32_t CSettingValue::GetDigitCount(int32_t value, uint32_t* count) const {
  // Negating in unsigned arithmetic also covers the lowest int32_t, which has no positive
  // counterpart.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  uint32_t digits = 1;
  // Stops at 8 digits: -120 counts 4 characters, 123456789 counts 8.
  while (magnitude >= 10 && digits < kMaxDigits) {
    magnitude /= 10;
    ++digits;
  }
  *count = digits + (value < 0 ? 1 : 0);
  return 0;
}

void SetColorLedRegister(const CSettingValue* setting, int32_t value) {
  g_FpgaReg.StoreColorLedSetting(setting, value);
}

int32_t SettingValueOf(const CSettingValue* setting) {
  int32_t value = 0;
  setting->Get(&value);
  return value;
}

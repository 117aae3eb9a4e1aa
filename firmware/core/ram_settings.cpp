// The settings and counters that the A/D sensors, the colour and state LEDs,
// the status items and the start-up read, kept in RAM with their defaults
// until the EEPROM store and its full tables are built in.
#include "firmware/core/counter.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/setting_value.h"
#include "platform/kernel/crt.h"

namespace {

// A row's position in kRamSettings is also its index in g_aucSettingStorage, while callers know a
// setting only by ulNumber.
struct SRamSetting {
  uint32_t ulNumber;
  const char* pcLabel;
  int32_t lMin, lMax, lDefault;
};

constexpr SRamSetting kRamSettings[] = {
    {4, "Reserve1         ", 0, 255, 128},
    {5, "Reserve2         ", 0, 255, 128},
    {6, "Position        ", 0, 255, 113},
    {7, "End             ", 0, 255, 113},
#if !MODEL_5310
    {8, "SlitterIn       ", 0, 255, 113},
#endif
    {9, "RibbonColor     ", 0, 255, 128},
#if MODEL_5310
    {10, "Barcode         ", 0, 255, 128},
#else
    {10, "SlitterOut      ", 0, 255, 113},
#endif
    {11, "AD Dummy        ", 0, 255, 128},
    {28, "Cycle R:        ", 0, 65535, 2344},  {29, "Cycle G:        ", 0, 65535, 2344},
    {30, "Cycle B:        ", 0, 65535, 2344},  {31, "OnTime R:       ", 0, 65535, 2344},
    {32, "OnTime G:       ", 0, 65535, 2344},  {33, "OnTime B:       ", 0, 65535, 2344},
    {34, "LedDuty-R[%]:   ", 0, 100, 0},       {35, "LedDuty-G[%]:   ", 0, 100, 0},
    {36, "LedDuty-B[%]:   ", 0, 100, 0},       {74, "Rollback Flag   ", 0, 3, 2},
};
constexpr uint32_t kRamSettingCount = sizeof kRamSettings / sizeof kRamSettings[0];

// The counters copied into the status items, by number.
constexpr uint32_t kRamCounterNumbers[] = {1, 2, 3, 4, 13, 14, 15, 16, 17, 21, 22};
// Parallel to kRamCounterNumbers: label i belongs to number i, so a counter is added to both lists
// at the same place.
constexpr const char* kRamCounterLabels[] = {
    "Total           ", "Mainte          ", "Cut             ", "Head            ",
    "L-Slit          ", "R-Slit          ", "L-Move          ", "R-Move          ",
    "S-Pinch         ", "Occur:          ", "Skipped:        ",
};
constexpr uint32_t kRamCounterCount = sizeof kRamCounterNumbers / sizeof kRamCounterNumbers[0];

// Raw bytes, one element per table row. They hold no setting until ConstructSettings builds one
// there, so a pointer from SettingByNumber is usable only afterwards.
FW_RAM alignas(CSettingValue) unsigned char g_aucSettingStorage[kRamSettingCount][sizeof(CSettingValue)];
FW_RAM alignas(CCounter) unsigned char g_aucCounterStorage[kRamCounterCount][sizeof(CCounter)];

CSettingValue& Setting(uint32_t index) { return *reinterpret_cast<CSettingValue*>(g_aucSettingStorage[index]); }
CCounter& Counter(uint32_t index) { return *reinterpret_cast<CCounter*>(g_aucCounterStorage[index]); }

// Model 5310 has no counters 13 to 17: they are neither built nor found, though their storage
// stays reserved.
bool CounterInBuild(uint32_t number) { return !kModel5310 || number < 13 || number > 17; }

}  // namespace

// Defines the same members as setting_value.cpp, so a program can link only one of the two files.
// The slot pointer is stored but not read here; the value starts at the default.
CSettingValue::CSettingValue(const char* label, int32_t min, int32_t max, CEepParam* slot, int32_t default_value)
    : m_pcLabel(label),
      m_lValue(default_value),
      m_lMin(min),
      m_lMax(max),
      m_pcEepParam(slot),
      m_usWidth(4),
      m_lDefault(default_value) {}

int32_t CSettingValue::Get(int32_t* value) const {
  *value = m_lValue;
  return 0;
}

// No slot is written, so Set and SetNoSave have the same effect and a value lasts only as long as
// the RAM keeps it.
int32_t CSettingValue::Set(int32_t value) { return SetNoSave(value); }

int32_t CSettingValue::SetNoSave(int32_t value) {
  if (value < m_lMin || value > m_lMax) return -1;
  m_lValue = value;
  return 0;
}

// A counter starts at 0 and, unlike a setting, has no limits: Set takes any value.
CCounter::CCounter(const char* label, CEepParam* slot)
    : m_pcLabel(label), m_ulCount(0), m_ulSlotSize(4), m_pcEepParam(slot) {}

int32_t CCounter::Get(uint32_t* count) const {
  *count = m_ulCount;
  return 0;
}

int32_t CCounter::Set(uint32_t value) {
  m_ulCount = value;
  return 0;
}

// Gives null for a number without a row, such as 12 or, on model 5310, 8.
CSettingValue* SettingByNumber(uint32_t number) {
  for (uint32_t i = 0; i < kRamSettingCount; ++i) {
    if (kRamSettings[i].ulNumber == number) return &Setting(i);
  }
  return nullptr;
}

CCounter* CounterByNumber(uint32_t number) {
  for (uint32_t i = 0; i < kRamCounterCount; ++i) {
    if (kRamCounterNumbers[i] == number && CounterInBuild(number)) return &Counter(i);
  }
  return nullptr;
}

// Builds the rows numbered first to last, both included, and passes over numbers without a row. A
// call for 4 to 27 thus builds 4 to 11, without 8 on model 5310.
void ConstructSettings(uint32_t first, uint32_t last) {
  for (uint32_t i = 0; i < kRamSettingCount; ++i) {
    const SRamSetting& s = kRamSettings[i];
    if (s.ulNumber >= first && s.ulNumber <= last) {
      FwConstruct(Setting(i), s.pcLabel, s.lMin, s.lMax, nullptr, s.lDefault);
    }
  }
}

void ConstructCounters(uint32_t first, uint32_t last) {
  for (uint32_t i = 0; i < kRamCounterCount; ++i) {
    const uint32_t number = kRamCounterNumbers[i];
    if (number >= first && number <= last && CounterInBuild(number)) {
      FwConstruct(Counter(i), kRamCounterLabels[i], nullptr);
    }
  }
}

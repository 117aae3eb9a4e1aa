// The printer's EEPROM parameter slots, setting values and counters: the
// table of slots, the objects of this build (settings and counters from
// their schema, settings.h) and their construction at their places in the
// construction order.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/base/settings.h"
#include "firmware/core/counter.h"
#include "firmware/core/eep_param.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/setting_access.h"

constexpr uint32_t kEepParamCount = kModel.ulEepParams;
constexpr uint32_t kSettingCount = kModel.ulSettings;
constexpr uint32_t kCounterCount = kModel.ulCounters;

// Every slot takes its default on the request bit 1 of the EEPROM header.
constexpr uint32_t kEepRequestBit = 1;

// Slots that their users read and write directly (EEPROM addresses).
constexpr uint32_t kEepSlotPrinterSerial = 20;    // 8 characters
constexpr uint32_t kEepSlotResetMarker = 34;      // 1 byte
constexpr uint32_t kEepSlotOnHours = 59;          // 2 bytes, also the "On Time" counter
constexpr uint32_t kEepSlotOnMinutes = 61;        // 1 byte
constexpr uint32_t kEepSlotTimingLogRecord = 62;  // 2 bytes
constexpr uint32_t kEepSlotHostValues = 128;      // 20 slots of 2 bytes
constexpr uint32_t kEepSlotUserSerial = 192;      // 8 characters
constexpr uint32_t kEepSlotRibbonSet = 212;       // 2 bytes, one word
constexpr uint32_t kEepSlotRibbonTagUid = 216;    // 6 bytes
constexpr uint32_t kEepSlotHostListCount = 256;   // 1 byte
constexpr uint32_t kEepSlotHostList = 257;        // 80 slots of 3 bytes
constexpr uint32_t kHostValueSlots = 20;
constexpr uint32_t kHostListSlots = 80;
// What the reset marker slot holds after a restart the host asked for.
constexpr uint8_t kResetMarkerValue = 1;

// The newest minimum version among this build's slots: the running program
// is at least that new.
uint16_t NewestEepParamVersion();

// The slot at an EEPROM address; null when this build has none there.
CEepParam* EepParamAt(uint32_t address);
// Keeps a copy of the "MFG Mode:       " setting.
void ApplyMfgMode();
extern uint16_t g_usMfgMode;
// A counter by its number (1-22); null for a number this build lacks.
CCounter* CounterByNumber(uint32_t number);
// The schema's row of the setting or counter a host parameter id names in
// this build; null for an id that names none.
const SSettingDef* SettingDefByHostId(uint8_t id);
const SCounterDef* CounterDefByHostId(uint8_t id);

// Construction, run by the static initialisation. Settings and counters are
// built in number order, each directly after its slot.
enum class EEepParamGroup : uint8_t {
  kBuiltWithOwner,  // with its setting or counter
  kSerialNumbers,   // the printer's and the user's serial numbers
  kRibbonTagUid,    // its UID and where the ribbon stands among its sets
  kHostRecords,     // reset marker, hour-meter minutes, timing-log record, host lists
};
void ConstructSettings(uint32_t first, uint32_t last);
void ConstructCounters(uint32_t first, uint32_t last);
void ConstructEepParams(EEepParamGroup group);

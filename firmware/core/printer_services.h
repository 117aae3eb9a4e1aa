// Small services around the EEPROM store: the printer serial number and the
// paper mode its first letter selects, the environment-temperature test of
// the ribbon and print steps, the EEPROM dump on the debug console and the
// 80-entry list the host keeps in EEPROM.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

// Writes the serial number to slot 20 of the selected device and, when that
// is the EEPROM device, of the Main PCB device too (the EEPROM device
// selected again): 0; 1 after the single write with the Main PCB device
// selected; -1 when a write failed.
int32_t StoreSerialNumber(const char* serial);

// The serial number's first letter: 6-inch or 5-inch paper mode.
char SerialLetter6Inch();
char SerialLetter5Inch();
int32_t IsFiveInchMode();

#if !MODEL_5310
// 1 while the serial number is "00000000".
int32_t IsSerialNumberUnset();
#endif
// 1 when the environment thermistor's 8-bit reading is at or below
// "8bit A/D:       " (the model 5360's).
int32_t IsEnvThermBelowLimit();

// Bytes 0-511 of the selected device, eight to a line.
void DumpEeprom();

constexpr uint32_t kHostListEntries = 80;
struct SHostListEntry {
  uint8_t ucHigh;  // bits 16-23
  uint16_t usLow;  // bits 0-15
};
extern uint16_t g_usHostListCount;
extern SHostListEntry g_asHostList[kHostListEntries];
// Start-up: the list from a 512-byte EEPROM; a count that is no count (above
// 80) clears it in EEPROM and RAM. 0.
int32_t LoadHostList();

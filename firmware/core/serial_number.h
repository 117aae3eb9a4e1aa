// The printer's serial number and the user's serial number: 8 characters
// each in an EEPROM slot, used as NUL-terminated texts.
#pragma once

#include <cstdint>

constexpr uint32_t kSerialNumberLength = 8;

// The printer serial number read at start-up.
extern char g_acPrinterSerialNumber[kSerialNumberLength + 1];

// Reads the 8-character slot at slot_address into text (9 bytes) and
// terminates it; an unreadable slot gives an empty text.
int32_t ReadSerialNumber(uint32_t slot_address, char* text);

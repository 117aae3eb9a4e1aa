/*
 * Fetches a serial number from its EEPROM slot; clearing the buffer first leaves an empty text,
 * with result -1, when EepParamAt finds no slot.
 */
#include "firmware/core/serial_number.h"

#include <cstring>

#include "firmware/core/parameter_table.h"
#include "platform/kernel/crt.h"

FW_RAM char g_acPrinterSerialNumber[kSerialNumberLength + 1];

int32_t ReadSerialNumber(uint32_t slot_address, char* text) {
  std::memset(text, 0, kSerialNumberLength + 1);
  CEepParam* slot = EepParamAt(slot_address);
  const int32_t result = slot != nullptr ? slot->Read(text) : -1;
  text[kSerialNumberLength] = '\0';
  return result;
}

/*
 * Reads and writes printer data through EEPROM parameter slots, which act on whichever device is
 * currently selected. The serial number is written to both devices when the EEPROM is selected,
 * and its first letter then tells the paper mode. The host list is mirrored in RAM by a load at
 * start-up, which also resets a list whose count is out of range.
 */
#include "firmware/core/printer_services.h"

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/ad_sensor.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_RAM uint16_t g_usHostListCount;
FW_RAM SHostListEntry g_asHostList[kHostListEntries];

namespace {

constexpr uint32_t kDumpBytes = 512;
constexpr uint32_t kDumpLine = 8;
constexpr uint32_t kHostListDevice = 512;
constexpr uint32_t kHostListEntryBytes = 3;

}  // namespace

int32_t StoreSerialNumber(const char* serial) {
  CEepParam* slot = EepParamAt(kEepSlotPrinterSerial);
  if (slot->Write(serial) != 0) return -1;
  if (g_cEepromMng.GetSelectedDevice() != kEepromDeviceEeprom) return 1;
  g_cEepromMng.SelectDevice(kEepromDeviceMainPcb);
  const int32_t written = slot->Write(serial);
  // Selected back even when the second write failed, so that later slot accesses reach the EEPROM
  // again.
  const int32_t selected = g_cEepromMng.SelectDevice(kEepromDeviceEeprom);
  return written != 0 ? -1 : selected;
}

char SerialLetter6Inch() { return kModel.cSerial6Inch; }
char SerialLetter5Inch() { return kModel.cSerial5Inch; }

int32_t IsFiveInchMode() {
  // A 'U' serial reads as 5-inch on either model.
  const char letter = g_acPrinterSerialNo[0];
  return letter == 'U' || letter == kModel.cSerial5Inch ? 1 : 0;
}

int32_t IsEnvThermBelowLimit() {
  uint32_t reading = 0;
  g_AdEnvTherm.Read8(&reading);
  int32_t limit = 0;
  SettingByNumber(kSettingEnvThermLimit)->Get(&limit);
  // The cast keeps the comparison signed; against an unsigned reading, a negative limit would turn
  // into a huge one and the test would always hold.
  return static_cast<int32_t>(reading) <= limit ? 1 : 0;
}

void DumpEeprom() {
  // 512 bytes at eight a line make 64 lines.
  for (uint32_t line = 0; line < kDumpBytes; line += kDumpLine) {
    uint8_t b[kDumpLine] = {};
    for (uint32_t i = 0; i < kDumpLine; ++i) g_cEepromDevice.ReadByte(line + i, &b[i]);
    syslog(LOG_EMERG, "%2x %2x %2x %2x %2x %2x %2x %2x", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
  }
}

int32_t LoadHostList() {
  // On a smaller device the list and count in RAM are left as they are.
  if (g_cEepromMng.GetSize() < kHostListDevice) return 0;
  uint8_t count = 0;
  EepParamAt(kEepSlotHostListCount)->Read(&count);
  g_usHostListCount = count;
  if (count <= kHostListEntries) {
    // All 80 entries are read, whatever the count says.
    for (uint32_t i = 0; i < kHostListEntries; ++i) {
      uint8_t bytes[kHostListEntryBytes] = {};
      EepParamAt(kEepSlotHostList + kHostListEntryBytes * i)->Read(bytes);
      // The low half comes first: bytes 34 12 56 (hex) give usLow 0x1234 and ucHigh 0x56.
      g_asHostList[i] = {bytes[2], static_cast<uint16_t>(bytes[0] | bytes[1] << 8)};
    }
    return 0;
  }
  // 255 marks a list never started; other counts above 80 cannot be one.
  g_usHostListCount = 0;
  const uint8_t zero[kHostListEntryBytes] = {};
  // The count is zeroed before the entries, so a reset cut short already reads back as an empty
  // list.
  EepParamAt(kEepSlotHostListCount)->Write(zero);
  for (uint32_t i = 0; i < kHostListEntries; ++i) {
    EepParamAt(kEepSlotHostList + kHostListEntryBytes * i)->Write(zero);
    g_asHostList[i] = {};
  }
  return 0;
}

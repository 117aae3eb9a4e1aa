// What start-up takes from the EEPROM (serial numbers, driver mode, hour
// meter), the hour meter's writes, and the settings that survive a reboot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/hour_meter.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/hostif/usb_identity.h"
#include "tests/support/fw_bench.h"

namespace {

using board::MicrowireEeprom;
using vcpu::kSecond;
using Bytes = std::vector<uint8_t>;

constexpr char kModelText[] = "ZDT PXR-R7710   ";
constexpr uint16_t kRunningVersion = kModel5310 ? 0x0318 : 0x0437;

void SetPartBytes(MicrowireEeprom& part, uint32_t address, const Bytes& bytes) {
  for (uint32_t i = 0; i < bytes.size(); ++i) part.SetByte(address + i, bytes[i]);
}

void SetPartText(MicrowireEeprom& part, uint32_t address, const char* text) {
  SetPartBytes(part, address, Bytes(text, text + std::strlen(text)));
}

// A part that has run this firmware before, its data area zeroed, with the
// given serial numbers, hour meter and "Driver Mode".
void StoredPart(MicrowireEeprom& part) {
  for (uint32_t address = 0; address < part.size(); ++address) part.SetByte(address, 0);
  SetPartText(part, 0, kModelText);
  SetPartBytes(part, 16, {kRunningVersion >> 8, kRunningVersion & 0xFF, 0, 0});
  SetPartText(part, kEepSlotPrinterSerial, "A1234567");
  SetPartText(part, kEepSlotUserSerial, "U7654321");
  SetPartBytes(part, kEepSlotOnHours, {0x2C, 0x01, 7});  // 300 hours, 7 minutes
  SetPartBytes(part, 36, {1});                           // device ID without the serial number
}

TEST(StartUp, TakesSerialNumbersDriverModeAndHourMeterFromTheEeprom) {
  struct Case {
    const char* what;
    void (*prepare)(board::Board&);
    const char* printer_line;
    const char* user_line;
    const char* serial;  // the RAM copy the host reads
    uint32_t hours, minutes;
    uint32_t device_id_length;
  };
  const uint32_t with_serial = kUsbDeviceIdBytes, without_serial = kUsbDeviceIdBytes - kUsbSerialFieldBytes;
  const Case cases[] = {
      {"fresh parts", [](board::Board&) {}, "[MAIN] Printer S/N = 00000000", "[MAIN] User S/N = 00000000", "00000000",
       0, 0, with_serial},
      {"stored values", [](board::Board& b) { StoredPart(b.eeproms().eeprom()); }, "[MAIN] Printer S/N = A1234567",
       "[MAIN] User S/N = U7654321", "A1234567", 300, 7, without_serial},
      // Nothing answers: the serial reads as erased bytes, which the host
      // is shown as "P0000000".
      {"missing part", [](board::Board& b) { b.eeproms().eeprom().SetMissing(true); },
       "[MAIN] Printer S/N = \xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "[MAIN] User S/N = \xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
       "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0xFFFF, 0xFF, with_serial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto printer = fwtest::BootPrinter();
    c.prepare(printer->board());
    ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", 60 * kSecond));
    const std::string console = fwtest::ConsoleText(printer->board());
    EXPECT_NE(console.find(c.printer_line), std::string::npos) << console;
    EXPECT_NE(console.find(c.user_line), std::string::npos) << console;
    EXPECT_EQ(std::string(g_acPrinterSerialNo, sizeof g_acPrinterSerialNo), c.serial);
    EXPECT_EQ(g_ulHourMeterRun, 1u);
    EXPECT_EQ(g_ulOnHours, c.hours);
    EXPECT_EQ(g_ulOnMinutes, c.minutes);
    EXPECT_EQ(static_cast<uint32_t>(g_aucUsbDeviceId[0] << 8 | g_aucUsbDeviceId[1]), c.device_id_length);
  }
}

TEST(HourMeterSlots, SavesChangesAndRetriesAFailedWrite) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Initialise());
  MicrowireEeprom& part = bench.board().eeproms().eeprom();
  SetPartBytes(part, kEepSlotOnHours, {16, 0, 42});
  part.FailNextWrites(9);  // every try of the first byte written: the minutes
  uint32_t loaded_hours = 0, loaded_minutes = 0, loaded_item = 0;
  uint32_t minutes_after_failure = 0, hours_item = 0;
  ASSERT_TRUE(bench.Run([&] {
    LoadHourMeter();
    loaded_hours = g_ulOnHours;
    loaded_minutes = g_ulOnMinutes;
    loaded_item = GetStatusItem(kStatusItemOnHours);
    g_ulOnHours = 300;
    g_ulOnMinutes = 43;
    SaveHourMeter();
    minutes_after_failure = g_ulOnMinutesSaved;
    hours_item = GetStatusItem(kStatusItemOnHours);
    SaveHourMeter();
  }));
  EXPECT_EQ(loaded_hours, 16u);
  EXPECT_EQ(loaded_minutes, 42u);
  EXPECT_EQ(loaded_item, 16u);
  EXPECT_EQ(minutes_after_failure, 42u);
  EXPECT_EQ(hours_item, 300u);
  EXPECT_EQ(g_ulOnMinutesSaved, 43u);
  EXPECT_EQ(part.Byte(kEepSlotOnMinutes), 43);
  EXPECT_EQ(part.Byte(kEepSlotOnHours), 0x2C);
  EXPECT_EQ(part.Byte(kEepSlotOnHours + 1), 0x01);
}

// A reboot builds the board again from the parts' files in the state
// directory; start-up has recorded the version, so no default comes back.
TEST(Settings, SurviveARebootUnlessSetWithoutSaving) {
  board::BoardOptions options = fwtest::BenchOptions();
  constexpr uint32_t kYmc = 76, kLami = 77, kTotal = 1;
  {
    fwtest::TaskBench bench(options);
    ASSERT_TRUE(bench.Run([] {
      g_cEepromMng.UpdateHeaderVersion();
      SettingByNumber(kYmc)->Set(123);
      SettingByNumber(kLami)->SetNoSave(90);
      CounterByNumber(kTotal)->Add(5);
    }));
  }
  fwtest::TaskBench bench(options);
  int32_t ymc = 0, lami = 0;
  uint32_t total = 0;
  ASSERT_TRUE(bench.Run([&] {
    SettingByNumber(kYmc)->Get(&ymc);
    SettingByNumber(kLami)->Get(&lami);
    CounterByNumber(kTotal)->Get(&total);
  }));
  EXPECT_EQ(ymc, 123);
  EXPECT_EQ(lami, 100);
  EXPECT_EQ(total, 5u);
}

}  // namespace

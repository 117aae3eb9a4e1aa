// The component timing log in flash and its history, the serial number and
// its letters, the environment-temperature test, the EEPROM dump and the
// host's 80-entry list.
#include "firmware/sequence/component_timing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/sequence/ribbon_setup.h"
#include "tests/support/fw_bench.h"
#include "tests/support/store_bench.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record is five levels of 64 bytes, each holding 32 16-bit times. The newest level starts at
// byte 256 and the one before it at 192, so the oldest comes first. Record n starts at (n - 1) *
// 320.
constexpr uint32_t kRecordBytes = 320;

// Joins two bytes, low one first. The index is not checked, so at + 1 has to lie inside the
// buffer.
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// One bench serves the whole suite, so EEPROM bytes, flash contents and firmware settings carry
// over from test to test. Tests that need a known log state set it themselves and reboot.
class Services : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  static board::SpiNorFlash& flash() { return bench_->board().spi_flash(); }
  static board::MicrowireEeprom& part() { return bench_->board().eeproms().eeprom(); }
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  // Writes the slot in the simulated part itself, low byte first, without going through the
  // firmware. The tests reboot and read the log afterwards so that the firmware starts from this
  // number.
  static void SetRecordNumber(uint16_t record) {
    part().SetByte(kEepSlotTimingLogRecord, static_cast<uint8_t>(record));
    part().SetByte(kEepSlotTimingLogRecord + 1, static_cast<uint8_t>(record >> 8));
  }
  static uint16_t RecordNumber() {
    return static_cast<uint16_t>(part().Byte(kEepSlotTimingLogRecord) | part().Byte(kEepSlotTimingLogRecord + 1) << 8);
  }
  // One append with the ribbon figures as the only measurements.
  static void Append(uint16_t first, uint16_t second) {
    // The two figures end up as entries 22 and 23 of a level. A zero counts as not measured, and
    // with both zero no record is written.
    g_ausRibbonSpeedFigures[0] = first;
    g_ausRibbonSpeedFigures[1] = second;
    WriteComponentTimingLog();
  }
  static std::string Console() { return fwtest::ConsoleText(bench_->board()); }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* Services::bench_ = nullptr;

TEST_F(Services, AFirstStartErasesTheTimingLogAndTheFirstAppendWritesRecordOne) {
  SetRecordNumber(0xFFFF);
  // Zeros are planted because programming NOR flash can only clear bits: if the record reads 0xFF
  // later, an erase must have happened.
  flash().Load(kTimingLogFlash, Bytes(64, 0x00));
  ASSERT_TRUE(bench_->Reboot());
  Run([] {
    ReadComponentTimingLog();
    Append(0, 0);  // nothing measured: nothing written
  });
  EXPECT_EQ(RecordNumber(), 0);
  EXPECT_EQ(flash().Contents(kTimingLogFlash, kRecordBytes), Bytes(kRecordBytes, 0xFF));
  Run([] {
    Append(1200, 0);
    // The zero for entry 22 leaves its 1200 in place, so the newest level can mix times from
    // different appends.
    Append(0, 800);
    EXPECT_EQ(g_ausRibbonSpeedFigures[1], 0) << "taken times are cleared";
  });
  EXPECT_EQ(RecordNumber(), 2);
  // Record 2: level 0 (the newest, last in the record) holds both entries'
  // latest times, level 1 the first append's.
  const Bytes record = flash().Contents(kTimingLogFlash + kRecordBytes, kRecordBytes);
  EXPECT_EQ(Le16(record, 256 + 2 * 22), 1200);
  EXPECT_EQ(Le16(record, 256 + 2 * 23), 800);
  // Entry 22 has had one non-zero time so far, so its second level is still 0; the second append
  // did not push 1200 down.
  EXPECT_EQ(Le16(record, 192 + 2 * 22), 0);
  EXPECT_EQ(Le16(record, 256 + 2 * 30), 0);
}

TEST_F(Services, TheAppendAfterRecord204StartsTheSectorAgain) {
  // 204 records take 65280 bytes of the 65536-byte sector. The 256 bytes left are too few for
  // another 320, so the next append has to erase first.
  SetRecordNumber(204);
  ASSERT_TRUE(bench_->Reboot());
  // Counted after the reboot, so the difference covers just the log read and the append.
  const uint32_t erases = flash().Erases();
  Run([] {
    ReadComponentTimingLog();
    Append(77, 78);
  });
  EXPECT_EQ(flash().Erases() - erases, 1u);
  EXPECT_EQ(RecordNumber(), 1);
  EXPECT_EQ(Le16(flash().Contents(kTimingLogFlash + 256 + 2 * 22, 2), 0), 77);
  EXPECT_EQ(flash().Contents(kTimingLogFlash + kRecordBytes, 2), Bytes(2, 0xFF));
}

// A number the sector cannot hold resets the log: the slot is cleared and
// the next append starts again at record 1.
TEST_F(Services, ARecordNumberOutOfRangeResetsTheLog) {
  // Record 205 would end at byte 65600, past the 65536 of the sector, which makes it the smallest
  // number out of range.
  SetRecordNumber(205);
  ASSERT_TRUE(bench_->Reboot());
  Run([] { ReadComponentTimingLog(); });
  EXPECT_EQ(RecordNumber(), 0);
  // The read alone has erased the sector; no append has run yet.
  EXPECT_EQ(flash().Contents(kTimingLogFlash, 2), Bytes(2, 0xFF));
  Run([] { Append(5, 6); });
  EXPECT_EQ(RecordNumber(), 1);
}

// Each entry keeps its last five non-zero times; a restart reloads them, and
// an append cut anywhere leaves either the history before it or after it.
TEST_F(Services, ARestartReloadsTheHistoryAndACutAppendLosesOnlyItself) {
  SetRecordNumber(0);
  flash().Load(kTimingLogFlash, Bytes(0x10000, 0xFF));
  ASSERT_TRUE(bench_->Reboot());
  Run([] {
    // Six times go into five levels: 1 drops out and 6, 5, 4, 3, 2 remain, newest first.
    for (uint16_t t = 1; t <= 6; ++t) Append(t, 0);
    Append(0, 9);
  });
  ASSERT_TRUE(bench_->Reboot());
  std::vector<uint16_t> before;
  Run([&] {
    ReadComponentTimingLog();
    for (uint32_t level = 0; level < kTimingLevels; ++level) before.push_back(g_asTimingHistory[level].ausTimes[22]);
    EXPECT_EQ(g_asTimingHistory[0].ausTimes[23], 9);
  });
  EXPECT_EQ(before, (std::vector<uint16_t>{6, 5, 4, 3, 2}));
  // The first function makes the append that gets cut, the second checks what a fresh read finds
  // for that cut number.
  fwtest::SweepFlashCuts(
      *bench_,
      [] {
        ReadComponentTimingLog();  // as start-up does
        Append(10, 0);
      },
      [](uint32_t cut) {
        ReadComponentTimingLog();
        const uint16_t newest = g_asTimingHistory[0].ausTimes[22];
        const uint16_t oldest = g_asTimingHistory[4].ausTimes[22];
        // The level-0 block is programmed last.
        if (cut < 5) {
          EXPECT_EQ(newest, 6) << cut;
          EXPECT_EQ(oldest, 2) << cut;
        } else {
          // The finished append turns 6, 5, 4, 3, 2 into 10, 6, 5, 4, 3, so the oldest is now 3.
          EXPECT_EQ(newest, 10);
          EXPECT_EQ(oldest, 3);
        }
        EXPECT_EQ(g_asTimingHistory[0].ausTimes[23], 9);
      });
}

TEST_F(Services, SerialNumberGoesToBothDevices) {
  Run([] {
    // The expected result depends on the selected device: 0 with the EEPROM, 1 with the main PCB,
    // and -1 when the write fails. The selection itself must survive the call.
    EXPECT_EQ(StoreSerialNumber("Z7654321"), 0);
    EXPECT_EQ(g_cEepromMng.GetSelectedDevice(), kEepromDeviceEeprom);
    g_cEepromMng.SelectDevice(kEepromDeviceMainPcb);
    EXPECT_EQ(StoreSerialNumber("Y1111111"), 1);
    EXPECT_EQ(g_cEepromMng.GetSelectedDevice(), kEepromDeviceMainPcb);
    g_cEepromMng.SelectDevice(kEepromDeviceEeprom);
  });
  // Reads the part's bytes directly, so the text does not depend on which device the firmware has
  // selected.
  auto text = [](board::MicrowireEeprom& p) {
    std::string s;
    for (uint32_t i = 0; i < 8; ++i) s += static_cast<char>(p.Byte(kEepSlotPrinterSerial + i));
    return s;
  };
  EXPECT_EQ(text(part()), "Z7654321");
  EXPECT_EQ(text(bench_->board().eeproms().main_pcb()), "Y1111111");
  part().FailNextWrites(9);  // every try of the first byte
  Run([] { EXPECT_EQ(StoreSerialNumber("A0000000"), -1); });
}

TEST_F(Services, TheSerialNumbersFirstLetterChoosesThePaperMode) {
  struct Case {
    char letter;
    int32_t five_inch_5360, five_inch_5310;
  };
  // U means five inch on both models, Z on the 5360 alone. A character that is no known letter,
  // such as '0', counts as six inch.
  const Case cases[] = {{'Z', 1, 0}, {'U', 1, 1}, {'Y', 0, 0}, {'T', 0, 0}, {'0', 0, 0}};
  Run([&] {
    EXPECT_EQ(SerialLetter6Inch(), kModel5310 ? 'T' : 'Y');
    EXPECT_EQ(SerialLetter5Inch(), kModel5310 ? 'U' : 'Z');
    for (const Case& c : cases) {
      g_acPrinterSerialNo[0] = c.letter;
      EXPECT_EQ(IsFiveInchMode(), kModel5310 ? c.five_inch_5310 : c.five_inch_5360) << c.letter;
    }
#if !MODEL_5310
    // The number is unset only while all eight characters are '0'; one other digit at the end is
    // enough to make it set.
    std::memcpy(g_acPrinterSerialNo, "00000000", 8);
    EXPECT_EQ(IsSerialNumberUnset(), 1);
    g_acPrinterSerialNo[7] = '1';
    EXPECT_EQ(IsSerialNumberUnset(), 0);
#endif
  });
}

#if !MODEL_5310
TEST_F(Services, TheEnvironmentTemperatureTestComparesWithItsSetting) {
  board::Msp430& msp = bench_->board().coprocessor();
  msp.SetNoise(0);
  // The raw analog value is four times the setting's unit: 392 reads as 98. With the limit at 98,
  // a reading of 98 still gives 1 and 99 gives 0, so the limit itself counts as below.
  msp.SetAnalog(board::Msp430::kEnvTherm, 4 * 98);
  Run([] { EXPECT_EQ(IsEnvThermBelowLimit(), 1); });
  msp.SetAnalog(board::Msp430::kEnvTherm, 4 * 99);
  Run([] {
    EXPECT_EQ(IsEnvThermBelowLimit(), 0);
    SettingByNumber(kSettingEnvThermLimit)->Set(99);
    EXPECT_EQ(IsEnvThermBelowLimit(), 1);
    SettingByNumber(kSettingEnvThermLimit)->Set(98);
  });
}
#endif

TEST_F(Services, TheEepromDumpShowsTheSelectedDeviceEightBytesALine) {
  std::string expected;
  for (uint32_t line = 0; line < 512; line += 8) {
    for (uint32_t i = 0; i < 8; ++i) {
      char text[4];
      // The format pads with a blank, not a zero: 0x05 is printed as " 5".
      std::snprintf(text, sizeof text, "%2x", part().Byte(line + i));
      expected += text;
      expected += i < 7 ? " " : "\n";
    }
  }
  bench_->board().ClearConsole();
  Run([] { DumpEeprom(); });
  EXPECT_EQ(Console(), expected);
}

// The list's count: up to 80 entries are loaded; 255 marks a list never
// started and anything else above 80 is no count: both clear the list.
TEST_F(Services, TheHostListIsLoadedOrCleared) {
  struct Case {
    uint8_t count;
    uint16_t loaded;
  };
  for (const Case& c : {Case{3, 3}, Case{80, 80}, Case{81, 0}, Case{255, 0}}) {
    SCOPED_TRACE(+c.count);
    part().SetByte(kEepSlotHostListCount, c.count);
    for (uint32_t i = 0; i < kHostListEntries; ++i) {
      // An entry is three bytes: low, middle, high. Entry 79 holds 0x4F, 0x12, 0xAB and so loads
      // as usLow 0x124F and ucHigh 0xAB.
      part().SetByte(kEepSlotHostList + 3 * i, static_cast<uint8_t>(i));
      part().SetByte(kEepSlotHostList + 3 * i + 1, 0x12);
      part().SetByte(kEepSlotHostList + 3 * i + 2, 0xAB);
    }
    ASSERT_TRUE(bench_->Reboot());
    Run([&] {
      LoadHostList();
      EXPECT_EQ(g_usHostListCount, c.loaded);
      // The last entry is filled even when the count is 3: the load takes all 80 entries, whatever
      // the count.
      EXPECT_EQ(g_asHostList[79].ucHigh, c.loaded != 0 ? 0xAB : 0);
      EXPECT_EQ(g_asHostList[79].usLow, c.loaded != 0 ? 0x124F : 0);
    });
    // Clearing reaches the EEPROM too, both the count and the entries, not just the copy in
    // memory.
    EXPECT_EQ(part().Byte(kEepSlotHostListCount), c.loaded != 0 ? c.count : 0);
    EXPECT_EQ(part().Byte(kEepSlotHostList + 3 * 79 + 2), c.loaded != 0 ? 0xAB : 0);
  }
}

}  // namespace

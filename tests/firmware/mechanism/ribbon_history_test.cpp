// The ribbon usage history in the serial flash: pending prints across
// restarts, the switch to the other sector, layouts it never makes, a power
// cut in the middle of a record, failing flash, and the first start-up.
#include "firmware/mechanism/ribbon_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/core/parameter_table.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/board_driver.h"
#include "firmware/mechanism/rftag_mng.h"
#include "tests/firmware/mechanism/ribbon_bench.h"
#include "tests/support/fw_bench.h"

namespace {

using board::RibbonMedia;
using board::RibbonOrder;
using Bytes = std::vector<uint8_t>;

// At 32 bytes a record a sector holds 65536 / 32 = 2048 records, so A takes the indexes 0 to 2047
// and B 2048 to 4095.
constexpr uint32_t kSectorBytes = 0x10000;
constexpr uint32_t kNextIndexSetting = 209;    // "RemLisNexIn"
constexpr uint32_t kStoredStateSetting = 210;  // "RemLisModSta:"

// A record of another ribbon.
Bytes HistoryRecord(uint8_t serial, uint16_t pending) {
  // Bytes 0 to 7 are the UID and 8 and 9 the pending count, low byte first; the rest stays 0xFF
  // like erased flash. Serial 3 gives the UID bytes 0x43 to 0x4A.
  Bytes record(32, 0xFF);
  for (uint8_t i = 0; i < 8; ++i) record[i] = static_cast<uint8_t>(0x40 + serial + i);
  record[8] = static_cast<uint8_t>(pending);
  record[9] = static_cast<uint8_t>(pending >> 8);
  return record;
}

Bytes Records(uint32_t count, uint32_t pad_to) {
  Bytes bytes;
  for (uint32_t i = 0; i < count; ++i) {
    // Seven UIDs take turns. With a count of 2048 the records fill the 65536 bytes and no padding
    // is left, which is what makes a full sector.
    const Bytes record = HistoryRecord(static_cast<uint8_t>(i % 7), 1);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  bytes.resize(pad_to, 0xFF);
  return bytes;
}

bool Erased(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

class RibbonHistory : public ribbontest::RibbonBench {
 protected:
  void SetUp() override {
    RibbonBench::SetUp();
    // The flash outlives a test on this shared board. The reboot and a new start-up make the
    // history find its place from what is stored instead of going on with what it held in memory.
    ASSERT_TRUE(bench_->Reboot());
    Start();
  }
  // What the start-up does for the tag and the history.
  static void Start() {
    Run([] {
      BspRftagInit();
      ASSERT_EQ(g_cRibbonHistory.Initialize(), 0);
    });
  }
  static Bytes Flash(uint32_t address, uint32_t count) { return board().spi_flash().Contents(address, count); }
  // This goes past the firmware, so a test has to initialize the history again before it takes
  // notice of the new contents.
  static void PutFlash(uint32_t address, const Bytes& bytes) { board().spi_flash().Load(address, bytes); }
  // A ribbon load; its remaining count.
  static uint32_t Load() {
    uint32_t remaining = 0;
    Run([&] {
      EXPECT_EQ(g_cRftagMng.readAndCheckTag(), 0);
      remaining = g_cRftagMng.getRemaining();
    });
    return remaining;
  }
  // One print and its write-back, at the signal level given.
  static int32_t Print(uint8_t level) {
    board().rfid().SetSignalStrength(level, 5);
    int32_t result = 0;
    Run([&] {
      g_cRftagMng.decrementRemaining();
      result = g_cRftagMng.updateTag(1);
    });
    board().rfid().SetSignalStrength(7, 5);
    return result;
  }
  static uint32_t WriteIndex() {
    uint32_t index = 0;
    Run([&] { index = g_cRibbonHistory.GetWriteIndex(); });
    return index;
  }
};

TEST_F(RibbonHistory, PendingPrintsSurviveRestartsUntilATagWriteSucceeds) {
  LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 800});
  struct Step {
    uint8_t level;     // of the write-back after the print
    uint32_t loaded;   // the count the load after the restart gives
    uint32_t records;  // written so far
  };
  // After the first failure the tag still says 500 and the history 1, giving 499; after the second
  // it is 500 - 2 = 498. The third write-back succeeds with 498 - 1 = 497 and adds one more
  // record, which clears the pending count.
  const Step steps[] = {{3, 499, 1}, {3, 498, 2}, {7, 497, 3}};
  // Earlier tests may have left records in the flash, so the records are counted from here.
  const uint32_t first = WriteIndex();
  EXPECT_EQ(Load(), 500u);
  for (const Step& s : steps) {
    Print(s.level);
    ASSERT_TRUE(bench_->Reboot());
    Start();
    EXPECT_EQ(Load(), s.loaded);
    EXPECT_EQ(WriteIndex() - first, s.records);
  }
  EXPECT_EQ(board().rfid().Tag().Word(3), 497u);
  // A clean ribbon written again needs no record.
  EXPECT_EQ(Print(7), 0);
  EXPECT_EQ(WriteIndex() - first, 3u);
  Run([] {
    // The working record keeps the tag count of the last load, 497, although the print just made
    // has taken the ribbon to 496.
    EXPECT_EQ(g_cRibbonHistory.WorkingRecord().usPending, 0);
    EXPECT_EQ(g_cRibbonHistory.WorkingRecord().usTagCount, 497);
  });
}

TEST_F(RibbonHistory, TheLastFreeRecordIsWrittenThenTheOtherSectorErased) {
  // 2048 records in A and 2047 in B leave one free, at index 2048 + 2047 = 4095. Writing it brings
  // the index round to 0, and A must be erased then, as the next record goes there.
  PutFlash(kHistorySectorA, Records(2048, kSectorBytes));
  PutFlash(kHistorySectorB, Records(2047, kSectorBytes));
  Start();
  EXPECT_EQ(WriteIndex(), 4095u);
  LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 801});
  Load();
  EXPECT_EQ(Print(3), -1);
  EXPECT_EQ(WriteIndex(), 0u);
  EXPECT_TRUE(Erased(Flash(kHistorySectorA, kSectorBytes)));
  const Bytes last = Flash(kHistorySectorB + 2047 * 32, 32);
  Run([&] {
    uint8_t uid[8] = {};
    g_cRftagMng.getUID(uid);
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 8), Bytes(uid, uid + 8));
    EXPECT_EQ(SettingValue(kNextIndexSetting), 0);
    EXPECT_EQ(g_cRibbonHistory.GetState(), kHistoryReady);
  });
  EXPECT_EQ(last[8], 1);            // pending
  // 499 is 0x1F3, so the low byte is 0xF3; the tag itself still holds 500.
  EXPECT_EQ(last[12], 499 & 0xFF);  // the working count
  // Found again in B while A is empty.
  EXPECT_EQ(Load(), 499u);
}

TEST_F(RibbonHistory, LayoutsTheLogNeverMakesAreErased) {
  struct Case {
    const char* what;
    uint32_t a_records, b_records;
    bool erased;
    uint32_t index;
  };
  const Case cases[] = {
      {"A empty, B mixed", 0, 10, true, 0}, {"both mixed", 10, 10, true, 0},
      {"both full", 2048, 2048, true, 0},   {"A full, B empty", 2048, 0, false, 2048},
      {"A mixed", 10, 0, false, 10},        {"A empty, B full", 0, 2048, false, 0},
  };
  // An accepted layout goes on at the first free record: index 10 after ten records in A, 2048
  // when A is full, and 0 when B is full and A is empty. The refused ones lose both sectors and
  // begin at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutFlash(kHistorySectorA, Records(c.a_records, kSectorBytes));
    PutFlash(kHistorySectorB, Records(c.b_records, kSectorBytes));
    Start();
    EXPECT_EQ(Erased(Flash(kHistorySectorA, 2 * kSectorBytes)), c.erased || (c.a_records + c.b_records == 0));
    EXPECT_EQ(WriteIndex(), c.index);
  }
}

TEST_F(RibbonHistory, APowerCutInARecordErasesTheHistoryAtTheNextStart) {
  LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 802});
  Load();
  Print(3);
  ASSERT_FALSE(Erased(Flash(kHistorySectorA, kSectorBytes)));
  EXPECT_EQ(Load(), 499u);
  // The state is stored as adding, then the record's program is cut off.
  board().rfid().SetSignalStrength(3, 5);
  board().spi_flash().CutPowerAfterOperations(0);
  // Taken before the cut, so that WaitForStart can tell the new start from the ones already made.
  const int boots = bench_->printer().Boots();
  // The fixture's own Run asserts success, but this job dies with the power, so the bench is
  // called directly and must report false.
  EXPECT_FALSE(bench_->Run([] {
    g_cRftagMng.decrementRemaining();
    g_cRftagMng.updateTag(1);
  }));
  board().rfid().SetSignalStrength(7, 5);
  ASSERT_TRUE(bench_->WaitForStart(boots));
  Start();
  EXPECT_TRUE(Erased(Flash(kHistorySectorA, 2 * kSectorBytes)));
  EXPECT_EQ(WriteIndex(), 0u);
  EXPECT_EQ(Load(), 500u);  // what was pending is lost with the history
}

TEST_F(RibbonHistory, AFailedFlashWriteLeavesTheStoreUntrusted) {
  LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 803});
  Load();
  Print(3);
  board().spi_flash().FailNextPrograms(1);
  // Level 3 gives -1 even with working flash, so the failed program shows in the state instead: it
  // stays at adding, in memory and in the stored setting, and the next start-up erases the history
  // because of it.
  EXPECT_EQ(Print(3), -1);
  Run([] {
    EXPECT_EQ(g_cRibbonHistory.GetState(), kHistoryAdding);
    EXPECT_EQ(SettingValue(kStoredStateSetting), static_cast<int32_t>(kHistoryAdding));
  });
  ASSERT_TRUE(bench_->Reboot());
  Start();
  EXPECT_TRUE(Erased(Flash(kHistorySectorA, 2 * kSectorBytes)));
  Run([] { EXPECT_EQ(g_cRibbonHistory.GetState(), kHistoryReady); });

  // An erase that does not take fails the start-up's erase the same way.
  PutFlash(kHistorySectorA, Records(10, kSectorBytes));
  PutFlash(kHistorySectorB, Records(10, kSectorBytes));
  // Ten records in both sectors is a layout that the start-up erases, so Initialize gets as far as
  // the failing erase. The stored state then stays at deleting, and the next Start erases again.
  board().spi_flash().FailNextErases(1);
  Run([] {
    EXPECT_EQ(g_cRibbonHistory.Initialize(), -1);
    EXPECT_EQ(SettingValue(kStoredStateSetting), static_cast<int32_t>(kHistoryDeleting));
  });
  Start();
  EXPECT_TRUE(Erased(Flash(kHistorySectorA, 2 * kSectorBytes)));
}

TEST_F(RibbonHistory, RecordAddressesStayWithinTheTwoSectors) {
  Run([] {
    struct Case {
      uint32_t index;
      int32_t result;
      uint32_t mirror, flash;
    };
    const Case cases[] = {
        {0, 0, kHistoryMirrorA, kHistorySectorA},
        {2047, 0, kHistoryMirrorA + 2047 * 32, kHistorySectorA + 2047 * 32},
        {2048, 0, kHistoryMirrorB, kHistorySectorB},
        {4095, 0, kHistoryMirrorB + 2047 * 32, kHistorySectorB + 2047 * 32},
        {4096, -1, 0, 0},
    };
    for (const Case& c : cases) {
      // Index 4096 is one past the last record; both calls refuse it and the addresses must stay
      // 0. The cases 2047 and 2048 check the step from A to B.
      uint32_t mirror = 0, flash = 0;
      EXPECT_EQ(g_cRibbonHistory.GetMirrorAddress(c.index, &mirror), c.result) << c.index;
      EXPECT_EQ(g_cRibbonHistory.GetFlashAddress(c.index, &flash), c.result) << c.index;
      EXPECT_EQ(mirror, c.mirror) << c.index;
      EXPECT_EQ(flash, c.flash) << c.index;
    }
    SRibbonHistoryRecord record = {};
    EXPECT_EQ(g_cRibbonHistory.ReadRecord(4096, &record), -1);
    EXPECT_EQ(g_cRibbonHistory.PutRecord(4096, record), -1);
  });
}

// The first start-up of a printer whose history was never used erases it.
TEST(RibbonHistoryFirstStart, ErasesTheStoreAndLogsTheTagModule) {
  auto printer = fwtest::BootPrinter(fwtest::FirstStartOptions());
  // Records in B let the check at the end show a real erase.
  printer->board().spi_flash().Load(kHistorySectorB, Records(3, 3 * 32));
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", 60 * vcpu::kSecond));
  const std::string console = fwtest::ConsoleText(printer->board());
  size_t at = 0;
  for (const std::string line : {"[CRftagMng] SRftagBlock: 224 bytes.\n", "[MAIN] ToneCurve Initialize ...\n",
                                 "RFID Tag Module Initializing...\n", "Main Loop ..."}) {
    // The search starts where the line before was found, so the lines must also come in this
    // order.
    const size_t found = console.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << console;
    at = found;
  }
  EXPECT_TRUE(Erased(printer->board().spi_flash().Contents(kHistorySectorA, 2 * kSectorBytes)));
  EXPECT_EQ(g_cRibbonHistory.GetState(), kHistoryReady);
  EXPECT_EQ(g_cRibbonHistory.GetWriteIndex(), 0u);
  EXPECT_TRUE(printer->board().rfid().Enabled());
}

}  // namespace

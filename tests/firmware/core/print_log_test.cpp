// The print log in SDRAM: its slots, the staging record's parts and the
// end of the area.
#include "firmware/core/print_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware/core/status_items.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/sequence/print_sequences.h"
#include "platform/cpu/bus.h"
#include "tests/support/store_bench.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a slot straight from SDRAM, past g_cLogMng, so the tests see what was really written.
// Slots are 512 bytes apart: slot 1 starts 0x200 after the area's start.
const SPrintLogRecord& Slot(uint32_t n) { return *board::BusPtr<SPrintLogRecord>(kPrintLogArea + 512 * n); }

// One bench serves the whole suite, because it is created once and not rebooted between tests.
// Whatever a test leaves in the log or the status items is still there for the next one.
class PrintLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  static void Run(const std::function<void()>& job) {
    // Clear runs in the same job, just before the test's own steps, so each job starts with an
    // empty stage and the record position back at slot 0. A failed ASSERT here returns only from
    // Run; the calling test goes on.
    ASSERT_TRUE(bench_->Run([&] {
      g_cLogMng.Clear();
      job();
    }));
  }
  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* PrintLog::bench_ = nullptr;

TEST_F(PrintLog, CommitWritesTheSlotAndNextRecordMovesOnWithAClearedStage) {
  Run([] {
    g_cLogMng.SetColorField(2, 0, 0xAB);
    // Commit copies the stage to the current slot without moving on. Only NextRecord advances, and
    // it also zeroes the stage so that plane 2 of the first record does not leak into the second.
    g_cLogMng.Commit();
    EXPECT_EQ(Slot(0).asColor[2].aucBytes[0], 0xAB);
    g_cLogMng.NextRecord();
    EXPECT_EQ(g_cLogMng.m_sStage.asColor[2].aucBytes[0], 0);
    g_cLogMng.SetColorField(0, 0, 0x11);
    g_cLogMng.Commit();
    EXPECT_EQ(Slot(1).asColor[0].aucBytes[0], 0x11);
    EXPECT_EQ(Slot(0).asColor[2].aucBytes[0], 0xAB);
    uint32_t address = 0;
    EXPECT_EQ(g_cLogMng.GetRecordAddress(1, &address), 0);
    EXPECT_EQ(address, 0xC7C00200u);
    g_cLogMng.Clear();
    EXPECT_EQ(Slot(0).asColor[2].aucBytes[0], 0);
  });
}

TEST_F(PrintLog, ColorFieldsTakeOneOrTwoBytesAtTheirPlaces) {
  struct Case {
    uint32_t plane, field, value;
    int32_t result;
    size_t offset;  // in the plane's part
    Bytes bytes;
  };
  // Fields 0, 3 and 8 are one byte wide and drop the high part: 0x1234 in field 0 stores 0x34 and
  // leaves the next byte 0. The other accepted fields here take two bytes, low byte first, so
  // 0xABCD in field 1 becomes CD AB at offset 1. A plane above 3 gives -1 and a field above 20
  // gives -2.
  const Case cases[] = {
      {0, 0, 0x1234, 0, 0, {0x34, 0x00}},   {1, 1, 0xABCD, 0, 1, {0xCD, 0xAB}}, {3, 2, 0x0102, 0, 3, {0x02, 0x01}},
      {2, 3, 0x1FF, 0, 5, {0xFF, 0x00}},    {2, 8, 0x77, 0, 10, {0x77, 0x00}},  {1, 9, 0x1234, 0, 11, {0x34, 0x12}},
      {0, 20, 0xBEEF, 0, 33, {0xEF, 0xBE}}, {4, 0, 0x55, -1, 0, {0, 0}},        {0, 21, 0x55, -2, 33, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << c.plane << " field " << c.field);
    Run([&] {
      EXPECT_EQ(g_cLogMng.SetColorField(c.plane, c.field, c.value), c.result);
      const SPrintLogRecord& stage = g_cLogMng.m_sStage;
      // The refused plane 4 has no part of its own, so plane 0 is looked at instead of reading
      // past the array.
      const uint8_t* part = stage.asColor[c.plane < 4 ? c.plane : 0].aucBytes;
      EXPECT_EQ(Bytes(part + c.offset, part + c.offset + 2), c.bytes);
      Bytes all(reinterpret_cast<const uint8_t*>(&stage), reinterpret_cast<const uint8_t*>(&stage) + 512);
      // Counting zeros over the whole 512-byte record catches a write at a wrong place: 0xABCD
      // must leave exactly 510 zeros, and a refused call all 512.
      EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), 0)),
                512u - (c.bytes[0] != 0) - (c.bytes[1] != 0));
    });
  }
  Run([] {
    SLogPrint1Color* part = nullptr;
    EXPECT_EQ(g_cLogMng.GetColorPart(3, &part), 0);
    EXPECT_EQ(part, &g_cLogMng.m_sStage.asColor[3]);
    EXPECT_EQ(g_cLogMng.GetColorPart(4, &part), -1);
    // A refused plane does not leave the pointer as it was: it is set to the part of plane 0, so
    // the result code has to be checked.
    EXPECT_EQ(part, &g_cLogMng.m_sStage.asColor[0]);
  });
}

TEST_F(PrintLog, TimesAreTheClockBytesAsRead) {
  Run([] {
    const SRtcTime start = {5, 4, 3, 2, 1, 24};
    RtcStart(&start);
    EXPECT_EQ(g_cLogMng.SetTime(0), 0);
    // Selector 2 is answered with 0 but leaves the end time empty; 0 fills the start and 1 the
    // end.
    EXPECT_EQ(g_cLogMng.SetTime(2), 0);
    EXPECT_EQ(Bytes(g_cLogMng.m_sStage.sStart.aucBytes, g_cLogMng.m_sStage.sStart.aucBytes + 6),
              (Bytes{5, 4, 3, 2, 1, 24}));
    EXPECT_EQ(Bytes(g_cLogMng.m_sStage.sEnd.aucBytes, g_cLogMng.m_sStage.sEnd.aucBytes + 6), Bytes(6, 0));
    EXPECT_EQ(g_cLogMng.SetTime(1), 0);
    EXPECT_EQ(g_cLogMng.m_sStage.sEnd.aucBytes[5], 24);
  });
}

TEST_F(PrintLog, PrintCommandAndStatusPartsComeFromThePageAndTheStatusItems) {
  Run([] {
    SPrintSizeRecord size = {};
    // Only the low 16 bits of word 9 reach the record: 0xAABB1234 shows up as 34 12.
    size.aulWords[9] = 0xAABB1234;
    size.aulWords[10] = 0x00005678;
    SPrintPageRecord page = {};
    page.m_usPrintId = 42;
    page.m_usCopies = 0x0203;
    page.m_usOptionA = 0x1A;
    page.m_usOptionB = 0x05;
    page.m_pSize = &size;
    uint8_t* conf = reinterpret_cast<uint8_t*>(&page.m_sIppConf);
    // Each byte holds its own offset, so the record shows where a byte was copied from: offsets 4
    // to 9 land at bytes 9 to 14, and 32 to 47 at bytes 15 to 30.
    for (uint32_t i = 0; i < sizeof page.m_sIppConf; ++i) conf[i] = static_cast<uint8_t>(i);
    g_cLogMng.SetPrintCommand(page);
    const uint8_t* cmd = reinterpret_cast<const uint8_t*>(&g_cLogMng.m_sStage.sPrintCmd);
    EXPECT_EQ(Bytes(cmd, cmd + 11), (Bytes{42, 0x03, 0x02, 0x1A, 0x05, 0x34, 0x12, 0x78, 0x56, 4, 5}));
    EXPECT_EQ(Bytes(cmd + 11, cmd + 15), (Bytes{6, 7, 8, 9}));
    EXPECT_EQ(cmd[15], 32);
    EXPECT_EQ(cmd[30], 47);
    EXPECT_EQ(Bytes(cmd + 31, cmd + 48), Bytes(17, 0));

    // Item 5 fills four bytes, low byte first, while item 12 gives only its low byte, so 0x0111
    // becomes 0x11. The ribbon value starts at byte 8 and the print count at byte 12.
    SetStatusItem(5, 0x01020304, 0);
    SetStatusItem(12, 0x0111, 0);
    SetStatusItem(16, 0x22, 0);
    SetStatusItem(17, 0x33, 0);
    SetStatusItem(21, 0x44, 0);
    SetStatusItem(kStatusItemRibbonRemaining, 0x0555, 0);
    g_usJobPrintCount = 7;
    g_cLogMng.SetStatus();
    const uint8_t* status = reinterpret_cast<const uint8_t*>(&g_cLogMng.m_sStage.sStatus);
    EXPECT_EQ(Bytes(status, status + 14), (Bytes{4, 3, 2, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x05, 0, 0, 7, 0}));
  });
}

// The slot test keeps the last slot unwritten: 2047 records at most.
TEST_F(PrintLog, TheLastSlotIsNeverWritten) {
  Run([] {
    // Starting from slot 0, 2047 steps reach slot 2047, where Commit writes nothing and NextRecord
    // neither moves nor clears the stage.
    for (uint32_t i = 0; i < 2047; ++i) g_cLogMng.NextRecord();
    g_cLogMng.SetColorField(0, 0, 0x99);
    g_cLogMng.Commit();
    EXPECT_EQ(Slot(2047).asColor[0].aucBytes[0], 0);
    g_cLogMng.NextRecord();
    EXPECT_EQ(g_cLogMng.m_sStage.asColor[0].aucBytes[0], 0x99) << "nothing moved";
    uint32_t address = 0;
    EXPECT_EQ(g_cLogMng.GetRecordAddress(2046, &address), 0);
    // Record 2046 lies 2046 * 512 = 0xFFC00 bytes after the area's start at 0xC7C00000.
    EXPECT_EQ(address, 0xC7CFFC00u);
    EXPECT_EQ(g_cLogMng.GetRecordAddress(2047, &address), -1);
  });
}

}  // namespace

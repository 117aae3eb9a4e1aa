// The head FPGA interface against the head block model: start-up values,
// tables and banks, the position table from TABLE data, the pulse
// generator, the line timing and the side-offset latch.
#include "firmware/mechanism/head_fpga.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/mechanism/head_bench.h"
#include "tests/support/fw_bench.h"

namespace {

// The helpers below patch items of this set and BuildLut reads them; it is also the set
// StartDrivers selects when the strap reads 0.
constexpr uint32_t kPositionSet = 9;

// Test bodies run inside the bench after StartDrivers and call the firmware, while head() looks at
// the block model directly, so a result is checked without going back through the firmware's own
// read functions.
class HeadFpga : public ::testing::Test {
 protected:
  board::HeadFpga& head() { return bench_.board().head_fpga(); }
  void Run(std::function<void()> body) {
    // A failed ASSERT leaves only the function or lambda it stands in, so a test's expectations
    // after Run are still evaluated.
    ASSERT_TRUE(bench_.Run([&] {
      headtest::StartDrivers();
      body();
    }));
  }

  fwtest::TaskBench bench_{fwtest::BenchOptions()};
};

// Entry `column` of a TABLE item of the position-table set, written into
// the mirror.
void PutItemEntry(uint32_t item, uint32_t column, int16_t value) {
  uint32_t address = 0;
  ASSERT_EQ(GetTableItemAddress(kPositionSet, item, &address), 0);
  // Entries are 16 bits wide, so column 40 lies 80 bytes into the item. The cast keeps the bit
  // pattern of negative values: -200 is stored as 0xFF38.
  ASSERT_EQ(BspWrite16(address + 2 * column, static_cast<uint16_t>(value)), 0);
}

// Items 10-12 by head reading (column 40 here), 13-14 by environment
// reading (column 90).
struct Coefficients {
  int16_t q2, q1, q0, r1, r0;
};

void PutCoefficients(const Coefficients& c) {
  PutItemEntry(10, 40, c.q2);
  PutItemEntry(11, 40, c.q1);
  PutItemEntry(12, 40, c.q0);
  PutItemEntry(13, 90, c.r1);
  PutItemEntry(14, 90, c.r0);
}

TEST_F(HeadFpga, InitializeSetsTheBlockUpWithBothDotBanksCleared) {
  Run([] {
    // Both banks and the 480-word table get non-zero words first, so the zeros found later must
    // come from this Initialize and not from the model's initial state. Two toggles lead back to
    // the bank the loop began with.
    for (int bank = 0; bank < 2; ++bank) {
      g_cHeadFpga.FillDotTable(0x5A5A);
      g_cHeadFpga.ToggleBank();
    }
    g_cHeadFpga.ToggleBank();  // bank 1 selected
    g_cHeadFpga.FillTable480(7);
    EXPECT_EQ(g_cHeadFpga.Initialize(), 0);
  });
  // Bit 0 of offset 0x08 is the bank select, so the 0 expected there also shows that Initialize
  // went back to bank 0 after the extra toggle.
  const std::vector<std::pair<uint32_t, uint16_t>> expected = {
      {0x00, 0x0080}, {0x02, 0x0FE7}, {0x04, 0x00C2}, {0x06, 0}, {0x2A, 1920},
      {0x22, 405},    {0x24, 0},      {0x26, 405},    {0x28, 0}, {0x08, 0},
  };
  for (const auto& [offset, value] : expected) EXPECT_EQ(head().Register(offset), value) << std::hex << offset;
  for (int bank = 0; bank < 2; ++bank) {
    for (uint16_t word : head().DotTable(bank)) ASSERT_EQ(word, 0) << "bank " << bank;
  }
  for (uint16_t word : head().Table480()) ASSERT_EQ(word, 0);
}

TEST_F(HeadFpga, TablesLoadFromTheTableDataAndTheDotTableFillsTheSelectedBank) {
  std::vector<uint16_t> item0(480);
  Run([&] {
    uint32_t address = 0;
    ASSERT_EQ(GetCurrentTableItemAddress(0, &address), 0);
    // Keeps a copy read over the bus as the reference for both tables.
    for (uint32_t i = 0; i < 480; ++i) BspRead16(address + 2 * i, &item0[i]);
    EXPECT_EQ(g_cHeadFpga.WriteTable480(address), 0);
    // Given the same address as the 480-word load, this must yield the first 266 words of the
    // item.
    EXPECT_EQ(g_cHeadFpga.WriteTable266(address), 0);
    EXPECT_EQ(g_cHeadFpga.FillDotTable(3), 0);
    // Different fill values on either side of the toggle show that the second fill went to bank 1
    // and left the 3s in bank 0.
    g_cHeadFpga.ToggleBank();
    EXPECT_EQ(g_cHeadFpga.FillDotTable(4), 0);
    EXPECT_EQ(g_cHeadFpga.ReadBackLut(), 0);
  });
  EXPECT_EQ(std::vector<uint16_t>(head().Table480().begin(), head().Table480().end()), item0);
  EXPECT_EQ(std::vector<uint16_t>(head().Table266().begin(), head().Table266().end()),
            std::vector<uint16_t>(item0.begin(), item0.begin() + 266));
  EXPECT_EQ(head().DotTable(0)[1919], 3);
  EXPECT_EQ(head().DotTable(0)[0], 3);
  EXPECT_EQ(head().DotTable(1)[0], 4);
  EXPECT_EQ(head().Register(0x08) & 1, 1);
}

TEST_F(HeadFpga, AdjustedLoadMovesEnergyBetweenThePairsOfAGroup) {
  Run([] {
    const uint32_t source = 0xC0100000;
    const uint16_t words[4] = {1000, 10, 200, 300};
    for (uint32_t i = 0; i < 480; ++i) BspWrite16(source + 2 * i, words[i % 4]);
    // d = (110 - 100) x 3 x p / 1000: 30 for p = 1000 (limited to q = 10),
    // 6 for p = 200.
    EXPECT_EQ(g_cHeadFpga.WriteTable480Adjusted(source, 110, 3), 0);
  });
  // Energy only moves within a pair, so each sum is kept: 1000 + 10 becomes 1010 + 0, and 200 +
  // 300 becomes 206 + 294.
  EXPECT_EQ(head().Table480()[0], 1010);
  EXPECT_EQ(head().Table480()[1], 0);
  EXPECT_EQ(head().Table480()[2], 206);
  EXPECT_EQ(head().Table480()[3], 294);
}

TEST_F(HeadFpga, PositionTableFollowsTheCoefficients) {
  struct Case {
    const char* name;
    Coefficients c;
    std::vector<std::pair<uint32_t, uint16_t>> entries;  // index, value
  };
  // Linear and square coefficients count in thousandths: q2 = 1 at index 30 gives 900 / 1000 =
  // 0.9, rounded to 1. Negative results are stored as 0x80 plus the magnitude, so -3 is 0x83.
  // Index plus value stays within 0 to 1023, which is why q0 = 3 shrinks to 2 at entry 1021 and
  // -200 becomes -1 at entry 1; from entry 127 on the magnitude stops at 127.
  const std::vector<Case> cases = {
      {"all zero", {0, 0, 0, 0, 0}, {{0, 0}, {500, 0}, {1023, 0}}},
      {"q0 = 3 kept inside the table", {0, 0, 3, 0, 0}, {{0, 3}, {1020, 3}, {1021, 2}, {1022, 1}, {1023, 0}}},
      {"q0 = -200 limited", {0, 0, -200, 0, 0}, {{0, 0}, {1, 0x81}, {126, 0x80 | 126}, {127, 0xFF}, {1023, 0xFF}}},
      {"-2.5 rounds away from zero", {0, -500, 0, 0, 0}, {{5, 0x83}}},
      {"2.5 rounds away from zero", {0, 500, 0, 0, 0}, {{5, 3}}},
      {"square term", {1, 0, 0, 0, 0}, {{10, 0}, {30, 1}, {100, 10}}},
      {"environment terms", {0, 0, 0, 1000, -5}, {{0, 0}, {3, 0x82}, {5, 0}, {6, 1}}},
  };
  Run([&] {
    for (const Case& c : cases) {
      // All five coefficients are rewritten for each case, so none carries over from the case
      // before.
      PutCoefficients(c.c);
      EXPECT_EQ(g_cHeadFpga.BuildLut(kPositionSet, 40, 90), 0) << c.name;
      // Checked inside the loop because the next BuildLut replaces the table.
      for (const auto& [index, value] : c.entries) {
        EXPECT_EQ(head().PositionTable()[index], value) << c.name << ", entry " << index;
      }
    }
  });
}

// Moves an item of the position set so that `bytes` of it are left before
// the end of the mirror.
void PlaceItemAtMirrorEnd(uint32_t item, uint32_t bytes) {
  uint32_t first_word = 0;
  BspRead32(kTableMirror, &first_word);
  const uint32_t data = kTableMirror + (first_word & 0xFFFF);
  uint32_t address = 0, offset = 0;
  ASSERT_EQ(GetTableItemAddress(kPositionSet, item, &address), 0);
  BspRead32(data + 4 * item, &offset);
  // The header holds item offsets relative to the start of the set, so taking the old offset from
  // the item's address gives that start. The new offset then puts the item exactly `bytes` before
  // the mirror's end.
  const uint32_t set_start = address - offset;
  BspWrite32(data + 4 * item, kTableMirror + kTableImageLimit - bytes - set_start);
}

TEST_F(HeadFpga, PositionTableRefusesAGeometryBeyond1024AndItemsOutsideTheMirror) {
  Run([&] {
    PutCoefficients({0, 0, 3, 0, 0});
    g_cHeadFpga.SetControl2(1023, 31);
    EXPECT_EQ(g_cHeadFpga.BuildLut(kPositionSet, 40, 90), -1);
    // With q0 = 3 a finished build would have put 3 here, so 0 shows that the refused call wrote
    // nothing.
    EXPECT_EQ(head().PositionTable()[0], 0);
    g_cHeadFpga.SetControl2(127, 7);
    PlaceItemAtMirrorEnd(12, 80);  // entries 0-39 inside
    // Column 40 begins at byte 80, the first one past the mirror; column 39 below is the last that
    // fits.
    EXPECT_EQ(g_cHeadFpga.BuildLut(kPositionSet, 40, 90), -1);
    EXPECT_EQ(head().PositionTable()[5], 0);
    // Past the table data the mirror holds erased flash: q0 = -1.
    EXPECT_EQ(g_cHeadFpga.BuildLut(kPositionSet, 39, 90), 0);
    EXPECT_EQ(head().PositionTable()[5], 0x81);
  });
}

TEST_F(HeadFpga, RegisterAccessStaysInsideTheBlock) {
  Run([] {
    uint16_t value = 7;
    EXPECT_EQ(g_cHeadFpga.WriteReg(0x64060000, 1), -2);
    // Addresses are refused on both sides of the block; 0x6405FFFE further down is the last word
    // before the refused 0x64060000 and is accepted.
    EXPECT_EQ(g_cHeadFpga.WriteReg(0x6400FFFE, 1), -2);
    EXPECT_EQ(g_cHeadFpga.ReadReg(0x64060000, &value), -2);
    // A refused read leaves the caller's variable as it was.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(g_cHeadFpga.SetBits(0x64060000, 1), -2);
    EXPECT_EQ(g_cHeadFpga.WriteReg(0x6405FFFE, 1), 0);
    EXPECT_EQ(g_cHeadFpga.SetModeFlag(2), -2);
  });
  EXPECT_EQ(bench_.board().fpga().Stored(0xFFFE), 0);
}

TEST_F(HeadFpga, PulsePeriodAndLineTimeInTheBlocksUnits) {
  struct Case {
    uint32_t period, duty, period_ticks, off_ticks;
  };
  // One unit of period is 60 ticks, and the off time is the rest of the duty: 500 gives 30000, of
  // which 80 percent or 24000 are off. The 120000 of the last case needs more than 16 bits, so it
  // also exercises the upper register of the pair.
  const Case cases[] = {{500, 20, 30000, 24000}, {500, 100, 30000, 0}, {2000, 50, 120000, 60000}};
  Run([&] {
    for (const Case& c : cases) {
      EXPECT_EQ(g_cHeadFpga.SetPulsePeriod(c.period, c.duty), 0);
      EXPECT_EQ(head().Register(0x14) | head().Register(0x16) << 16, c.period_ticks) << c.period << ", " << c.duty;
      EXPECT_EQ(head().Register(0x18) | head().Register(0x1A) << 16, c.off_ticks) << c.period << ", " << c.duty;
    }
    EXPECT_EQ(g_cHeadFpga.CalcTiming(37), 0);
    // The line time counts 50 ticks per unit: 37 x 50 = 1850.
    EXPECT_EQ(head().Register(0x30), 1850);
    EXPECT_EQ(head().Register(0x32), 0);
  });
}

TEST_F(HeadFpga, PulsesRunABurstAndReportItsEnd) {
  // Starting from 9 shows that GetPulseStatus really wrote both results.
  uint32_t over_before = 9, over_after = 9;
  bool bursting = false;
  Run([&] {
    g_cHeadFpga.Initialize();
    g_cHeadFpga.SetPulsePeriod(500, 20);
    g_cHeadFpga.SetPulseCount(100);  // 50 ms
    EXPECT_EQ(g_cHeadFpga.StartPulses(), 0);
    bursting = true;
    g_cHeadFpga.GetPulseStatus(&over_before);
    WaitMs(60);
    g_cHeadFpga.GetPulseStatus(&over_after);
    // This second burst is stopped straight away, so the idle state checked at the end comes from
    // StopPulses and not from the burst running out.
    g_cHeadFpga.StartPulses();
    EXPECT_EQ(g_cHeadFpga.StopPulses(), 0);
  });
  EXPECT_TRUE(bursting);
  EXPECT_EQ(over_before, 0u);
  EXPECT_EQ(over_after, 1u);
  EXPECT_EQ(head().BurstsStarted(), 2u);
  EXPECT_FALSE(head().Bursting());
  EXPECT_EQ(head().Register(0x06) & 0x4, 0);
}

TEST_F(HeadFpga, SideOffsetIsLatchedWithTheUpperBitsKept) {
  Run([] {
    g_cHeadFpga.WriteReg(CHeadFpga::kBase + 0x0A, 0xA000);
    EXPECT_EQ(g_cHeadFpga.WriteReg0AHandshake(38), 0);
  });
  // The register keeps 0xA000 and takes 38 in its lower bits, giving 0xA026, while the latch
  // receives the 38 alone.
  EXPECT_EQ(head().Register(0x0A), 0xA000 | 38);
  EXPECT_EQ(head().LatchedSideOffset(), 38);
}

}  // namespace

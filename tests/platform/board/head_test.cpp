// The print head models driven from the test thread: the head FPGA block
// with its tables and pulse generator, the lines it burns, the head supply
// and its measuring path, and the head's temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/platform/board/head_line_rig.h"

namespace {

using board::HeadFpga;
using board::HeadSupply;
using board::HeadThermal;
using board::Msp430;
using boardtest::Spend;
using vcpu::kMicro;
using vcpu::kMilli;
using vcpu::kSecond;

using headrig::HeadOutput;
using headrig::Pair;
using headrig::Reg;
using headrig::Supply;

// Drives the head models through their registers and checks what they report through registers,
// samples and accessors. The Head fixture builds a fresh board for each test; HeadLines adds a
// LineRig, which sets up a plane with supply and strobe on and counts the lines reported done.
// Words reach the line window by DMA or by single writes, the strobe burns them one line time
// after another, and BurntLines, PlaneRuns and HeatDelivered show the result. Lines are kept from
// RecordBurntLines onwards, so a test calls it before the burn it wants to see. Time passes in
// Spend and in the register reads of WaitLines.
constexpr uint32_t kHead = HeadFpga::kBase;
constexpr uint32_t kFpga = headrig::kFpga;

class Head : public ::testing::Test {
 protected:
  // The CPU is powered on before the board is built on it. Noise is off so that a sample can be
  // compared with one exact number.
  void SetUp() override {
    vcpu::TheCpu().PowerOn();
    board_ = std::make_unique<board::Board>(board::BoardOptions());
    headrig::DriveHeadLines();
    msp().SetNoise(0);
  }
  board::Board& b() { return *board_; }
  HeadFpga& head() { return board_->head_fpga(); }
  HeadSupply& supply() { return board_->head_supply(); }
  HeadThermal& thermal() { return board_->head_thermal(); }
  Msp430& msp() { return board_->coprocessor(); }

  std::unique_ptr<board::Board> board_;
};

// ---- block, tables, strap ----

TEST_F(Head, RegistersAndTablesReadBackAndTheDotBankFollowsItsBit) {
  Reg(0x2C, 1844);
  // Bit 0 of register 0x08 picks the bank behind the dot table's window. Entry 1919, the last of
  // 1920, therefore keeps 11 in bank 0 and 22 in bank 1 at one address.
  Reg(0x08, 0);
  board::RegWrite16(kHead + HeadFpga::kDotTable + 2 * 1919, 11);
  Reg(0x08, 1);
  board::RegWrite16(kHead + HeadFpga::kDotTable + 2 * 1919, 22);
  board::RegWrite16(kHead + HeadFpga::kTable480 + 2 * 479, 33);
  board::RegWrite16(kHead + HeadFpga::kTable266 + 2 * 265, 44);
  board::RegWrite16(kHead + HeadFpga::kPositionTable + 2 * 1023, 0x83);
  board::RegWrite16(kHead + HeadFpga::kTable266 + 2 * 266, 55);  // past the table: nothing
  EXPECT_EQ(board::RegRead16(kHead + 0x2C), 1844);
  EXPECT_EQ(board::RegRead16(kHead + HeadFpga::kDotTable + 2 * 1919), 22);
  Reg(0x08, 0);
  EXPECT_EQ(board::RegRead16(kHead + HeadFpga::kDotTable + 2 * 1919), 11);
  EXPECT_EQ(head().DotTable(0)[1919], 11);
  EXPECT_EQ(head().DotTable(1)[1919], 22);
  EXPECT_EQ(board::RegRead16(kHead + HeadFpga::kTable480 + 2 * 479), 33);
  EXPECT_EQ(board::RegRead16(kHead + HeadFpga::kTable266 + 2 * 265), 44);
  EXPECT_EQ(board::RegRead16(kHead + HeadFpga::kTable266 + 2 * 266), 0);
  EXPECT_EQ(head().PositionTable()[1023], 0x83);
}

TEST_F(Head, HeadTypeStrapShowsOnTheMainFpgaStatusBit) {
  EXPECT_EQ(board::RegRead16(kFpga + 0x04) & 2, 0);
  head().SetHeadTypeStrap(true);
  EXPECT_EQ(board::RegRead16(kFpga + 0x04) & 2, 2);
  b().ResetDevices();
  EXPECT_EQ(board::RegRead16(kFpga + 0x04) & 2, 2) << "a strap stays through a reset";
}

// ---- pulse generator ----

TEST_F(Head, PulseGeneratorRunsABurstOfCountTimesPeriod) {
  // 30000 ticks are 500 us, 60 a microsecond; 100 pulses take 50 ms, so the looks at 49 and 51 ms
  // stand on either side of the end.
  Pair(0x14, 30000);  // 500 us
  Pair(0x18, 24000);
  Reg(0x10, 100);  // 50 ms
  Reg(0x06, 0x1);  // a start without the enable does nothing
  EXPECT_FALSE(head().Bursting());
  // Bit 2 is the enable and bit 0 the start. The enable goes first, with the start low, so that
  // the next write raises the start alone.
  Reg(0x06, 0x4);
  Reg(0x06, 0x5);
  EXPECT_TRUE(head().Bursting());
  Spend(49 * kMilli);
  EXPECT_EQ(board::RegRead16(kHead + 0x06) & 0x8, 0);
  Spend(2 * kMilli);
  EXPECT_FALSE(head().Bursting());
  // Bit 3 reports a burst that ran to its end; the next start clears it.
  EXPECT_EQ(board::RegRead16(kHead + 0x06), 0x5 | 0x8);

  Reg(0x06, 0x4);
  Reg(0x06, 0x5);  // another burst
  EXPECT_EQ(board::RegRead16(kHead + 0x06) & 0x8, 0);
  Spend(10 * kMilli);
  Reg(0x06, 0x1);  // the enable cleared: stopped
  EXPECT_FALSE(head().Bursting());
  Spend(50 * kMilli);
  // The burst would have ended by now, but a stopped one does not report done. It still counts as
  // started, whereas the first start without the enable does not.
  EXPECT_EQ(board::RegRead16(kHead + 0x06) & 0x8, 0);
  EXPECT_EQ(head().BurstsStarted(), 2u);
}

// ---- supply ----

TEST_F(Head, SupplyFollowsTheLevelWithinAMillisecondWhileEnabled) {
  board::RegWrite16(kFpga + HeadSupply::kLevelRegister, 775);
  EXPECT_EQ(supply().OutputMillivolts(), 0.0);
  EXPECT_NEAR(supply().MeasuredMillivolts(), 18200.0, 1.0);
  board::RegWrite32(headrig::kGpio8Set, headrig::kSupplyEnable);
  EXPECT_LT(supply().OutputMillivolts(), 1000.0);
  Spend(kMilli);
  // Each level step takes 21 mV off 42000: level 775 gives 25725 mV and level 400 gives 33600, so
  // a lower level means a higher voltage.
  EXPECT_NEAR(supply().OutputMillivolts(), 42000.0 - 21 * 775, 200.0);
  board::RegWrite16(kFpga + HeadSupply::kLevelRegister, 400);
  Spend(kMilli);
  EXPECT_NEAR(supply().OutputMillivolts(), 42000.0 - 21 * 400, 200.0);
  board::RegWrite32(headrig::kGpio8Clear, headrig::kSupplyEnable);
  Spend(2 * kMilli);
  EXPECT_LT(supply().OutputMillivolts(), 100.0);
  EXPECT_NEAR(supply().MeasuredMillivolts(), 18200.0, 1.0);
}

TEST_F(Head, MeasuringPathsShowTheSupplyAfterTheOffset) {
  board::RegWrite16(kFpga + HeadSupply::kOffsetRegister, 589);
  // Off: about 18 V; the offset search crosses 465 near 589.
  EXPECT_EQ(msp().Sample(Msp430::kThv), 465);
  // Each offset step takes 6.5 * 1.3 = 8.45 mV off the measured voltage before scaling by
  // 0.035198. From 18200 mV, offset 589 gives 465.4 and 593 gives 464.2, which round to 465 and
  // 464.
  board::RegWrite16(kFpga + HeadSupply::kOffsetRegister, 593);
  EXPECT_EQ(msp().Sample(Msp430::kThv), 464);
  // The offset channel: 1.3 mV a step against 3.3 V in 1024 steps.
  EXPECT_EQ(msp().Sample(Msp430::kThvOffset), std::lround(1.3 * 593 * 1024 / 3300));
  Supply(775);
  EXPECT_EQ(msp().Sample(Msp430::kThv), std::lround((42000 - 21 * 775 - 6.5 * 1.3 * 593) * 0.035198));
}

TEST_F(Head, SupplyFaults) {
  Supply(775);
  supply().SetFault(HeadSupply::Fault::kIgnoresLevel);
  // With the fault set the output stays at level 775's 25725 mV. The register does take the 500,
  // and the last check sees 31500 mV without another write.
  board::RegWrite16(kFpga + HeadSupply::kLevelRegister, 500);
  Spend(2 * kMilli);
  EXPECT_NEAR(supply().OutputMillivolts(), 42000.0 - 21 * 775, 1.0);
  supply().SetFault(HeadSupply::Fault::kDead);
  Spend(2 * kMilli);
  EXPECT_LT(supply().OutputMillivolts(), 100.0);
  EXPECT_NEAR(supply().MeasuredMillivolts(), 18200.0, 1.0);
  supply().SetFault(HeadSupply::Fault::kNone);
  Spend(2 * kMilli);
  EXPECT_NEAR(supply().OutputMillivolts(), 42000.0 - 21 * 500, 5.0);
}

// ---- temperature ----

TEST_F(Head, BurstsWarmTheHeadOnlyWhileTheHeadOutputIsOn) {
  Supply(572);  // about 30 V
  const double volts = (42000.0 - 21 * 572) / 1000;
  Pair(0x14, 30000);
  Pair(0x18, 24000);  // on for a fifth of each pulse
  Reg(0x10, 2000);    // one second
  Reg(0x06, 0x4);
  Reg(0x06, 0x5);
  Spend(1100 * kMilli);
  EXPECT_NEAR(thermal().HeatDelivered(), 0.0, 1e-9) << "head output off";
  HeadOutput(true);
  Reg(0x06, 0x4);
  Reg(0x06, 0x5);
  Spend(1100 * kMilli);
  // Dots times volts squared over ohms, times the on share 6000 / 30000 = 0.2, times one second.
  const double joules = 1920 * volts * volts / HeadFpga::kDotOhms * 0.2 * 1.0;
  EXPECT_NEAR(thermal().HeatDelivered(), joules, joules * 0.01);
  EXPECT_GT(thermal().HeadCelsius(), 25.0 + 0.9 * joules / HeadThermal::kHeatCapacity);
}

TEST_F(Head, HeadCoolsTowardsTheRoomFasterWithItsFans) {
  // Each run starts again from 60 degrees, so the four falls can be compared whatever the runs
  // before did.
  auto cooled_in_a_minute = [&](uint16_t fans) {
    board::RegWrite16(kFpga + HeadThermal::kFanRegister, fans);
    thermal().SetHeadCelsius(60.0);
    Spend(60 * kSecond);
    return 60.0 - thermal().HeadCelsius();
  };
  const double still = cooled_in_a_minute(0);
  const double one_fan = cooled_in_a_minute(0x1);
  const double both = cooled_in_a_minute(0x3);
  const double other_fans = cooled_in_a_minute(0x1C);  // not the head's
  EXPECT_GT(still, 5.0);
  EXPECT_GT(one_fan, still + 3.0);
  EXPECT_GT(both, one_fan + 3.0);
  EXPECT_NEAR(other_fans, still, 0.01);
  board::RegWrite16(kFpga + HeadThermal::kFanRegister, 0x3);
  thermal().SetRoomCelsius(10.0);
  Spend(300 * kSecond);
  EXPECT_NEAR(thermal().HeadCelsius(), 10.0, 0.1);
}

TEST_F(Head, ThermistorsReadTheTemperaturesThroughTheCurves) {
  thermal().SetHeadCelsius(40.0);
  thermal().SetRoomCelsius(20.0);
  EXPECT_EQ(msp().Sample(Msp430::kFHeadTherm), msp().ThermistorReading(Msp430::kFHeadTherm, 40.0));
  EXPECT_EQ(msp().Sample(Msp430::kEnvTherm), msp().ThermistorReading(Msp430::kEnvTherm, 20.0));
  EXPECT_LT(msp().Sample(Msp430::kFHeadTherm), msp().Sample(Msp430::kEnvTherm)) << "warmer reads lower";
  thermal().StickThermistor(HeadThermal::kHead, 0);
  // Set while the thermistor is stuck at 0: the head's temperature still changes, and the reading
  // shows 30 degrees once it is freed.
  thermal().SetHeadCelsius(30.0);
  EXPECT_EQ(msp().Sample(Msp430::kFHeadTherm), 0);
  thermal().FreeThermistor(HeadThermal::kHead);
  EXPECT_EQ(msp().Sample(Msp430::kFHeadTherm), msp().ThermistorReading(Msp430::kFHeadTherm, 30.0));
  const int level = msp().Sample(Msp430::kEnvTherm);
  msp().SetNoise(1);
  std::vector<int> seen(3);
  for (int i = 0; i < 200; ++i) {
    const int d = msp().Sample(Msp430::kEnvTherm) - level;
    // Must come before the count: a difference outside -1 to 1 would index past the three slots,
    // and the assertion ends the test first.
    ASSERT_LE(std::abs(d), 1);
    ++seen[d + 1];
  }
  for (int count : seen) EXPECT_GT(count, 0) << "one step of noise either way";
}

// ---- lines ----

class HeadLines : public Head {
 protected:
  void SetUp() override {
    Head::SetUp();
    rig_ = std::make_unique<headrig::LineRig>(b());
  }
  void WaitLines(uint32_t count) { rig_->WaitLines(count); }
  uint32_t lines_done() const { return rig_->LinesDone(); }

  std::unique_ptr<headrig::LineRig> rig_;
};

TEST_F(HeadLines, StrobedLinesAreBurntOneEachLineTimeAndCapturedWordForWord) {
  head().RecordBurntLines();
  headrig::Feed(true);
  const double heat_before = thermal().HeatDelivered();
  for (uint32_t n = 0; n < 5; ++n) {
    headrig::PutLine(n);
    headrig::SendLine(headrig::kLineSource);
    // Waiting here keeps each burn paired with its own line: the next PutLine overwrites the same
    // source memory.
    WaitLines(n + 1);
    ASSERT_EQ(lines_done(), n + 1);
  }
  headrig::Feed(false);
  const auto& burnt = head().BurntLines();
  ASSERT_EQ(burnt.size(), 5u);
  const std::vector<std::vector<uint16_t>> plane = head().PlaneLines(2);
  ASSERT_EQ(plane.size(), 5u);
  for (uint32_t n = 0; n < 5; ++n) {
    const std::vector<uint16_t> sent = headrig::LineWords(n);
    EXPECT_EQ(std::vector<uint16_t>(burnt[n].words.begin(), burnt[n].words.end()), sent) << n;
    EXPECT_EQ(plane[n], std::vector<uint16_t>(sent.begin(), sent.begin() + 1844)) << n;
    EXPECT_EQ(burnt[n].plane, 2u);
    EXPECT_EQ(burnt[n].width, 1844);
    EXPECT_EQ(burnt[n].side_offset, 38);
    EXPECT_FALSE(burnt[n].underrun);
    EXPECT_NEAR(burnt[n].millivolts, 42000.0 - 21 * 700, 1.0);
    if (n > 0) {
      // The paper moves on evenly through each feed step: 2.6 pulses of
      // 0.39 lines a line time.
      EXPECT_NEAR(burnt[n].paper_lines - burnt[n - 1].paper_lines, 2.6 / b().paper_path().PulsesPerLine(), 1e-4)
          << "a line of paper further";
      EXPECT_EQ(burnt[n].time - burnt[n - 1].time, 260 * vcpu::kMicro);
    }
  }
  EXPECT_TRUE(head().PlaneLines(1).empty());
  EXPECT_GT(thermal().HeatDelivered(), heat_before);
}

TEST_F(HeadLines, NoBurnWithoutStrobeOrLineAndAtMostTheCountOfThePlane) {
  head().RecordBurntLines();
  headrig::PutLine(0);
  headrig::SendLine(headrig::kLineSource);
  // The line is loaded but the strobe goes off before the feed starts, so the wait below runs into
  // its 20 ms time-out with no line done.
  Reg(0x36, 0);
  headrig::Feed(true);
  WaitLines(1);
  EXPECT_EQ(lines_done(), 0u) << "strobe off";
  Reg(0x36, 1);  // asks for the first line at once
  WaitLines(2);
  // Two reports but one burn: the strobe's own request counts as the first, and the loaded line's
  // burn brings the second.
  EXPECT_EQ(lines_done(), 2u);
  EXPECT_EQ(head().BurntLines().size(), 1u);
  WaitLines(4);
  EXPECT_EQ(lines_done(), 4u) << "each line time asks for a line";
  EXPECT_EQ(head().BurntLines().size(), 1u) << "nothing loaded";

  // Writing 0x34 starts a plane and sets its line count. Of the two lines sent next, the second is
  // over the count and is not burnt.
  Reg(0x34, 1);  // a new plane of one line
  headrig::SendLine(headrig::kLineSource);
  WaitLines(5);
  headrig::SendLine(headrig::kLineSource);
  WaitLines(6);
  headrig::Feed(false);
  ASSERT_EQ(head().BurntLines().size(), 2u);
  ASSERT_EQ(head().PlaneRuns().size(), 2u);
  // One entry with the value 1: the plane's line is the second in BurntLines.
  EXPECT_EQ(head().PlaneRuns()[1].lines, std::vector<size_t>{1});
}

// The first 0x2C words land on the head from the side offset; the plane's
// run keeps the tables the head held.
TEST_F(HeadLines, LineLandsOnTheHeadFromTheSideOffset) {
  head().RecordBurntLines();
  Reg(0x2C, 1548);
  Reg(0x0A, 186);
  // The offset is taken when 0x0C goes from 0 to 1; the rig's later 99 in 0x0A stays without
  // effect for that reason.
  Reg(0x0C, 0);
  Reg(0x0C, 1);
  board::RegWrite16(HeadFpga::kBase + HeadFpga::kTable480 + 2 * 5, 4321);
  Reg(0x34, 10);
  headrig::PutLine(3);
  headrig::SendLine(headrig::kLineSource);
  headrig::Feed(true);
  WaitLines(1);
  headrig::Feed(false);
  ASSERT_EQ(head().BurntLines().size(), 1u);
  const std::vector<uint16_t> dots = HeadFpga::HeadDots(head().BurntLines()[0]);
  const std::vector<uint16_t> sent = headrig::LineWords(3);
  EXPECT_EQ(std::vector<uint16_t>(dots.begin(), dots.begin() + 186), std::vector<uint16_t>(186, 0));
  EXPECT_EQ(std::vector<uint16_t>(dots.begin() + 186, dots.begin() + 186 + 1548),
            std::vector<uint16_t>(sent.begin(), sent.begin() + 1548));
  EXPECT_EQ(std::vector<uint16_t>(dots.begin() + 186 + 1548, dots.end()), std::vector<uint16_t>(186, 0));
  ASSERT_EQ(head().PlaneRuns().size(), 1u);
  EXPECT_EQ(head().PlaneRuns()[0].side_offset, 186);
  EXPECT_EQ(head().PlaneRuns()[0].width, 1548);
  EXPECT_EQ(head().PlaneRuns()[0].table480[5], 4321);
  EXPECT_EQ(head().Underruns(), 0u);
}

TEST_F(HeadLines, LineBurntBeforeItsWordsArrivedIsAnUnderrun) {
  head().RecordBurntLines();
  // Each word goes to the same address, and the model counts them into the buffer. 1820 of 1920
  // are still missing when the line burns.
  for (uint16_t i = 0; i < 100; ++i) board::RegWrite16(HeadFpga::kLineWindowBase, i);
  headrig::Feed(true);
  WaitLines(1);
  headrig::Feed(false);
  ASSERT_EQ(head().BurntLines().size(), 1u);
  EXPECT_TRUE(head().BurntLines()[0].underrun);
  EXPECT_EQ(head().BurntLines()[0].words[99], 99);
  EXPECT_EQ(head().Underruns(), 1u);
}

// Words of line n's pattern written one by one into the line window, and a
// burn of what is loaded: the strobe on for one line time (off between, so
// nothing burns while words arrive).
void LoadWords(uint32_t n, uint32_t count) {
  const std::vector<uint16_t> words = headrig::LineWords(n);
  for (uint32_t i = 0; i < count; ++i) board::RegWrite16(HeadFpga::kLineWindowBase, words[i]);
}
void BurnLoaded() {
  Reg(0x36, 1);
  // Longer than one line time of 260 us and shorter than two, so one line burns. The paper need
  // not move for it.
  Spend(300 * kMicro);
  Reg(0x36, 0);
}

TEST_F(HeadLines, WithoutARecordTheHeadKeepsNoLinesAndBurnsThemAlike) {
  Reg(0x36, 0);
  const auto burn_three = [&] {
    const double before = thermal().HeatDelivered();
    for (uint32_t n = 0; n < 3; ++n) {
      LoadWords(n, HeadFpga::kDots);
      BurnLoaded();
    }
    Spend(kMilli);  // the last line's heat
    return thermal().HeatDelivered() - before;
  };
  const double unrecorded = burn_three();
  EXPECT_TRUE(head().BurntLines().empty());
  EXPECT_TRUE(head().PlaneRuns().empty());
  head().RecordBurntLines();
  const double recorded = burn_three();
  ASSERT_EQ(head().BurntLines().size(), 3u);
  EXPECT_GT(unrecorded, 0.0);
  // Recording must not change the burn; the tiny margin is for rounding in the difference of two
  // running totals.
  EXPECT_NEAR(recorded, unrecorded, unrecorded * 1e-12);
}

// Line 0 burnt whole; 150 words of line 1 arrive, a new plane empties the
// buffer's count, 100 words of line 2 arrive and burn: past them the line
// holds line 1's words, past those line 0's. So it is wherever the record
// starts.
enum class RecordFrom { kTheStart, kAfterTheWholeLine, kMidLine, kTheNewPlane };
// Runs the same steps once for each moment at which recording may start; the burnt line must be
// the same in each run.
class HeadUnderrun : public HeadLines, public ::testing::WithParamInterface<RecordFrom> {};

TEST_P(HeadUnderrun, BurnsWhatTheLineBufferHeldPastTheWordsThatArrived) {
  // Does something at one of the four calls below, the one that matches the parameter, so
  // recording starts once in a run.
  const auto record_at = [&](RecordFrom moment) {
    if (GetParam() == moment) head().RecordBurntLines();
  };
  Reg(0x36, 0);
  record_at(RecordFrom::kTheStart);
  LoadWords(0, HeadFpga::kDots);
  BurnLoaded();
  record_at(RecordFrom::kAfterTheWholeLine);
  LoadWords(1, 150);
  record_at(RecordFrom::kMidLine);
  Reg(0x34, 100);
  record_at(RecordFrom::kTheNewPlane);
  LoadWords(2, 100);
  BurnLoaded();

  ASSERT_FALSE(head().BurntLines().empty());
  const HeadFpga::BurntLine& line = head().BurntLines().back();
  EXPECT_TRUE(line.underrun);
  std::vector<uint16_t> expected = headrig::LineWords(2);
  const std::vector<uint16_t> line1 = headrig::LineWords(1);
  const std::vector<uint16_t> line0 = headrig::LineWords(0);
  std::copy(line1.begin() + 100, line1.begin() + 150, expected.begin() + 100);
  std::copy(line0.begin() + 150, line0.end(), expected.begin() + 150);
  EXPECT_EQ(std::vector<uint16_t>(line.words.begin(), line.words.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(RecordStarts, HeadUnderrun,
                         ::testing::Values(RecordFrom::kTheStart, RecordFrom::kAfterTheWholeLine, RecordFrom::kMidLine,
                                           RecordFrom::kTheNewPlane));

}  // namespace

// The ink ribbon on its two spools, driven through the FPGA's motor
// registers from the test thread: the built ribbon and its tag, winding and
// rewinding with the supply encoder counting, a roll-back at the take-up's
// pace, slack against a held take-up, the head pinching it onto the paper,
// its faults and its state file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "platform/board/board.h"
#include "platform/board/state_files.h"
#include "platform/cpu/bus.h"
#include "tests/platform/board/board_test_support.h"

namespace {

using board::ColorSensor;
using board::Mechanics;
using board::Ribbon;
using board::RibbonMedia;
using board::RibbonOrder;
using boardtest::Spend;
using vcpu::kMilli;

constexpr uint32_t kDirection = 0x34;
constexpr uint32_t kSupplyCounter = 0x1C;
enum Bits : uint16_t { kOff = 0, kReverse = 1, kForward = 2, kBrake = 3 };

class RibbonModel : public ::testing::Test {
 protected:
  void SetUp() override {
    vcpu::TheCpu().PowerOn();
    board_ = std::make_unique<board::Board>(board::BoardOptions());
    board_->InsertRibbon(board::BuildRibbon(RibbonOrder{RibbonMedia::k6x8, 500}));
  }
  // Drive and duty of the take-up (motor 0) and supply (motor 1) spools.
  void Drive(Bits take_up, uint16_t take_up_duty, Bits supply, uint16_t supply_duty) {
    board::RegWrite16(board::Fpga::kBase + 0x40, 100);
    board::RegWrite16(board::Fpga::kBase + 0x42, take_up_duty);
    board::RegWrite16(board::Fpga::kBase + 0x44, 100);
    board::RegWrite16(board::Fpga::kBase + 0x46, supply_duty);
    board::RegWrite16(board::Fpga::kBase + kDirection, static_cast<uint16_t>(take_up | supply << 2));
  }
  uint16_t Counted() { return board::RegRead16(board::Fpga::kBase + kSupplyCounter); }
  Ribbon& ribbon() { return board_->ribbon(); }

  std::unique_ptr<board::Board> board_;
};

TEST_F(RibbonModel, TheBuiltRibbonAndItsTagAgree) {
  const board::RibbonLoad load = board::BuildRibbon(RibbonOrder{RibbonMedia::k6x8, 750, 0, 9, 3});
  board_->InsertRibbon(load);
  // The counted sets fill 63 mm; the set its first set-up takes, the lead
  // before the first set and the trailer a little more.
  EXPECT_NEAR(ribbon().SupplyDiameter(), 63.07, 0.01);
  EXPECT_GT(ribbon().TakeUpDiameter(), 31.75) << "the leader on the core";
  EXPECT_LT(ribbon().TakeUpDiameter(), 32.0);
  const board::RfTag& tag = load.tag;
  EXPECT_EQ(tag.uid[6], 0x07);
  EXPECT_EQ(tag.uid[7], 0xE0);
  EXPECT_EQ(tag.Word(0), 0x38564551u);  // "QEV8"
  EXPECT_EQ(tag.Word(2), 0x06080000u);
  for (uint32_t block : {3u, 4u, 5u}) EXPECT_EQ(tag.Word(block), 750u);
  EXPECT_EQ(tag.Word(11), 2u);
  double into = 0.0;
  EXPECT_EQ(ribbon().PanelUnderSensor(&into), Ribbon::kO);
  EXPECT_NEAR(into, 2823.0 - 200.0, 1e-6);
  EXPECT_EQ(board_->color_sensor().Under(), ColorSensor::kClear);

  // 500 prints are 250 sets on the supply and one for the first set-up, the
  // other 124 of a full roll wound over the leader.
  const Ribbon::Spec half = board::BuildRibbon(RibbonOrder{RibbonMedia::k6x8, 500}).ribbon;
  const double set_mm = 10843 * Ribbon::kMmPerLine;
  const double trailer_mm = board::kRibbonTrailerLines * Ribbon::kMmPerLine;
  EXPECT_NEAR(half.supply_mm, 251 * set_mm + 200 * Ribbon::kMmPerLine + trailer_mm, 1e-6);
  EXPECT_NEAR(half.wound_mm, Ribbon::kTakeUpLeaderMm + 124 * set_mm, 1e-6);
}

// Past the last set the trailer: a set's start, its yellow under the sensor
// up to the ribbon's end. Less than a set left is used up. A ribbon cut
// short keeps its panels where they were.
TEST_F(RibbonModel, TheTrailerIsASetsStartAndACutKeepsThePanelsWhereTheyWere) {
  const board::RibbonLoad built = board::BuildRibbon(RibbonOrder{RibbonMedia::k6x8, 2});
  const double lead = 200.0, set = 10843.0, trailer = board::kRibbonTrailerLines;
  const struct {
    double left;  // lines from the sensor to the ribbon's end
    Ribbon::Panel panel;
    double into;
    bool used_up;
  } cases[] = {
      {lead + 2 * set + trailer, Ribbon::kO, 2823.0 - lead, false},  // as built
      {trailer + set - 10.0, Ribbon::kY, 10.0, false},               // in the last set
      {trailer + 1.0, Ribbon::kO, 2822.0, true},
      {trailer, Ribbon::kY, 0.0, true},
      {trailer - 600.0, Ribbon::kY, 600.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    board::RibbonLoad load = built;
    load.ribbon.supply_mm = c.left * Ribbon::kMmPerLine;
    board_->InsertRibbon(load);
    double into = 0.0;
    EXPECT_EQ(ribbon().PanelUnderSensor(&into), c.panel);
    EXPECT_NEAR(into, c.into, 1e-6);
    EXPECT_EQ(ribbon().UsedUp(), c.used_up);
    board_->TakeOutRibbon();
  }

  board_->InsertRibbon(built);
  for (const double left : {set + 900.0, 900.0}) {
    ribbon().EndAfter(left);
    double into = 0.0;
    EXPECT_EQ(ribbon().PanelUnderSensor(&into), Ribbon::kO);
    EXPECT_NEAR(into, 2823.0 - lead, 1e-6);
    EXPECT_EQ(ribbon().UsedUp(), left < set);
  }
}

TEST_F(RibbonModel, TheTakeUpWindsAndTheEncoderCountsSupplyTurns) {
  const double supply_before = ribbon().SupplyDiameter();
  const double shaft_before = board_->dc_motors().Position(Ribbon::kSupplyMotor);
  Drive(kForward, 10, kBrake, 0);  // below the winding duty
  Spend(200 * kMilli);
  EXPECT_EQ(Counted(), 0);
  Drive(kForward, 60, kBrake, 0);
  Spend(500 * kMilli);
  Drive(kBrake, 0, kBrake, 0);
  const double turned = shaft_before - board_->dc_motors().Position(Ribbon::kSupplyMotor);
  EXPECT_GT(turned, 100.0);
  EXPECT_NEAR(Counted(), turned, 1.0);
  // The ribbon that left the supply spool is the turns on its diameter.
  const double wound_mm = turned / Ribbon::kCountsPerTurn * M_PI * supply_before;
  const double supply_mm = board::BuildRibbon(RibbonOrder{RibbonMedia::k6x8, 500}).ribbon.supply_mm;
  EXPECT_NEAR(supply_mm - ribbon().Now().supply_mm, wound_mm, wound_mm * 0.01);
  double into = 0.0;
  EXPECT_EQ(ribbon().PanelUnderSensor(&into), Ribbon::kY);  // past O into the next set
  EXPECT_NEAR(into, wound_mm / Ribbon::kMmPerLine - 200.0, 1.0);
  EXPECT_EQ(board_->color_sensor().Under(), ColorSensor::kYellow);
  EXPECT_LT(ribbon().SupplyDiameter(), supply_before);

  // Rolling back (supply forward, take-up paying out) counts upwards too.
  const uint16_t counted = Counted();
  Drive(kReverse, 60, kForward, 60);
  Spend(800 * kMilli);
  Drive(kBrake, 0, kBrake, 0);
  EXPECT_GT(Counted(), counted + 100);
  EXPECT_EQ(ribbon().PanelUnderSensor(), Ribbon::kO);
}

// Rolling back, the supply pulls the ribbon off the take-up only as fast
// as the take-up's motor pays it out: its gearing does not turn back.
TEST_F(RibbonModel, ARollBackGoesNoFasterThanTheTakeUpPaysOut) {
  const double supply = ribbon().Now().supply_mm;
  const double take_up_shaft = board_->dc_motors().Position(Ribbon::kTakeUpMotor);
  const double take_up_mm = M_PI * ribbon().TakeUpDiameter();
  Drive(kReverse, 40, kForward, 90);
  Spend(500 * kMilli);
  Drive(kBrake, 0, kBrake, 0);
  const double turns = (take_up_shaft - board_->dc_motors().Position(Ribbon::kTakeUpMotor)) / Ribbon::kCountsPerTurn;
  EXPECT_NEAR(turns, 0.4 * board_->dc_motors().Speed(Ribbon::kTakeUpMotor) * 0.5 / Ribbon::kCountsPerTurn, 0.01)
      << "at the take-up motor's own speed";
  EXPECT_NEAR(ribbon().Now().supply_mm - supply, turns * take_up_mm, 0.5) << "taut: all of it back on the supply";
  EXPECT_NEAR(ribbon().Now().slack_mm, 0.0, 1e-9);
}

// Against a take-up that is braked or not driven, the supply takes up the
// slack and then stalls.
TEST_F(RibbonModel, AgainstAHeldTakeUpOnlyTheSlackIsTakenUp) {
  for (Bits take_up : {kBrake, kOff}) {
    SCOPED_TRACE(take_up == kBrake ? "braked" : "not driven");
    Drive(kReverse, 40, kBrake, 0);  // the take-up pays out slack
    Spend(300 * kMilli);
    const uint16_t before = Counted();
    Drive(take_up, 0, kForward, 60);  // the supply takes it up, then stalls
    Spend(1000 * kMilli);
    const uint16_t taken = Counted() - before;
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, 200);
    EXPECT_NEAR(ribbon().Now().slack_mm, 0.0, 1e-9);
  }
}

TEST_F(RibbonModel, WithTheHeadDownTheRibbonFollowsThePaper) {
  board_->mechanics().SetPosition(Mechanics::Part::kCam, Mechanics::kCamPos4 + 10.0);
  double before = 0.0, after = 0.0;
  ribbon().PanelUnderSensor(&before);
  board_->paper_path().Feed(-static_cast<int32_t>(100 * 4 * board_->paper_path().PulsesPerLine()));
  Drive(kReverse, 90, kForward, 90);  // the motors cannot move it
  Spend(200 * kMilli);
  ribbon().PanelUnderSensor(&after);
  EXPECT_NEAR(after - before, 100.0, 0.5);  // the paper going back winds it on
  EXPECT_GT(Counted(), 0);
}

TEST_F(RibbonModel, FaultsStopTheSpoolsOrHideTheMarks) {
  ribbon().Seize(Ribbon::Spool::kSupply);
  Drive(kForward, 60, kBrake, 0);
  Spend(300 * kMilli);
  EXPECT_EQ(Counted(), 0);
  ribbon().Free(Ribbon::Spool::kSupply);

  ribbon().EndAfter(50.0);  // 50 lines left past the sensor
  const double supply = ribbon().Now().supply_mm;
  Spend(1000 * kMilli);
  EXPECT_NEAR(supply, 50.0 * Ribbon::kMmPerLine, 0.5);
  EXPECT_NEAR(ribbon().Now().supply_mm, 0.0, 1e-9);
  const uint16_t at_end = Counted();
  Spend(300 * kMilli);
  EXPECT_EQ(Counted(), at_end);  // the end is fixed to the core

  ribbon().SetMarksMissing(true);
  EXPECT_EQ(board_->color_sensor().Under(), ColorSensor::kClear);
}

TEST_F(RibbonModel, TheRibbonPersistsInTheStateDirectory) {
  const std::string dir = boardtest::FreshStateDir("ribbon_state");
  board_.reset();
  vcpu::TheCpu().PowerOn();
  board::BoardOptions options;
  options.state_dir = dir;
  board_ = std::make_unique<board::Board>(options);
  EXPECT_FALSE(ribbon().Loaded());
  board_->InsertRibbon(board::BuildRibbon(RibbonOrder{RibbonMedia::k5x7, 300}));
  Drive(kForward, 60, kBrake, 0);
  Spend(300 * kMilli);
  Drive(kBrake, 0, kBrake, 0);
  const Ribbon::Spec before = ribbon().Now();
  boardtest::PowerCycle(board_, dir);
  ASSERT_TRUE(ribbon().Loaded());
  const Ribbon::Spec after = ribbon().Now();
  EXPECT_DOUBLE_EQ(after.supply_mm, before.supply_mm);
  EXPECT_DOUBLE_EQ(after.wound_mm, before.wound_mm);
  EXPECT_DOUBLE_EQ(after.supply_turn, before.supply_turn);
  EXPECT_DOUBLE_EQ(after.trailer_mm, before.trailer_mm);
  EXPECT_EQ(board_->rfid().Tag().Word(3), 300u);

  // A ribbon saved before ribbons had a trailer: its sets end at the core.
  board_.reset();
  std::ofstream(dir + "/ribbon.txt") << "panels 2693 2693 2634 2823\ncore 31.75\nthickness 0.02\nsupply 918.4\n"
                                        "wound 500\nslack 0\nspools 0 0\n";
  vcpu::TheCpu().PowerOn();
  board_ = std::make_unique<board::Board>(options);
  ASSERT_TRUE(ribbon().Loaded());
  EXPECT_EQ(ribbon().Now().trailer_mm, 0.0);
  EXPECT_EQ(ribbon().PanelUnderSensor(), Ribbon::kO);

  board_->TakeOutRibbon();
  boardtest::PowerCycle(board_, dir);
  EXPECT_FALSE(ribbon().Loaded());
  EXPECT_FALSE(board_->rfid().HasTag());

  board_.reset();
  std::ofstream(dir + "/ribbon.txt") << "panels 1 2 3\n";
  vcpu::TheCpu().PowerOn();
  EXPECT_THROW(board_ = std::make_unique<board::Board>(options), board::StateError);
}

}  // namespace

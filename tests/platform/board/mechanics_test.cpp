// The mechanics around the motors: the head/pinch cam and the cutter
// carriage with their sensors, the paper web with its pieces and sensors,
// the front locks and the FPGA fault bit, their faults, and their state
// through a reset and a power cycle. Driven through the registers from the
// test thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/platform/board/board_test_support.h"

namespace {

using Mechanics = board::Mechanics;
using Part = Mechanics::Part;
using Sensor = Mechanics::Sensor;
using Fault = Mechanics::Fault;
using vcpu::kMilli;

constexpr uint32_t kFpga = 0x64000000;
constexpr uint16_t kCamForward = 0x2 << 6;  // motor 3's bit pair
constexpr uint16_t kCamReverse = 0x1 << 6;
constexpr uint16_t kCutterForward = 0x2 << 4;  // motor 2's
constexpr uint16_t kCutterReverse = 0x1 << 4;

class MechanicsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { PowerOn(std::string()); }
  void PowerOn(const std::string& state_dir) {
    board_.reset();
    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.model = GetParam();
    options.state_dir = state_dir;
    board_ = std::make_unique<board::Board>(options);
  }
  bool Is5310() const { return GetParam() == 5310; }
  Mechanics& mech() { return board_->mechanics(); }
  board::PaperPath& paper() { return board_->paper_path(); }
  void Fpga(uint32_t offset, uint16_t value) { board::RegWrite16(kFpga + offset, value); }
  uint16_t Sensors() { return board::RegRead16(kFpga + 0x08); }
  // Motors 2 and 3 at a duty (their period registers are 0x48 and 0x4C).
  void Duty(uint32_t percent) {
    Fpga(0x48, 1000);
    Fpga(0x4A, static_cast<uint16_t>(percent * 10));
    Fpga(0x4C, 1000);
    Fpga(0x4E, static_cast<uint16_t>(percent * 10));
  }
  uint16_t Reading(board::Msp430::AdInput input) {
    board_->coprocessor().SetNoise(0);
    return board_->coprocessor().Sample(input);
  }

  std::unique_ptr<board::Board> board_;
};

TEST_P(MechanicsTest, CamSensorsMarkTheFivePositions) {
  struct Case {
    double x;
    bool left, right;
  };
  const Case cases[] = {
      {0, false, false},   {59.5, false, false}, {60, true, false},    {70, true, true},   {99.9, true, true},
      {100, true, false},  {154, true, false},   {155, true, true},    {239, true, true},  {240, true, false},
      {329, true, false},  {330, true, true},    {399.9, true, true},  {400, false, true}, {429, false, true},
      {430, true, true},   {449.9, true, true},  {450, true, false},   {699, true, false}, {700, false, false},
      {720, false, false},
  };
  for (const Case& c : cases) {
    mech().SetPosition(Part::kCam, c.x);
    EXPECT_EQ((Sensors() & 1) != 0, c.left) << c.x;
    EXPECT_EQ((Sensors() & 2) != 0, c.right) << c.x;
  }
}

TEST_P(MechanicsTest, CamTurnsWithTheDutyBetweenItsEndStops) {
  mech().SetPosition(Part::kCam, 100);
  Duty(100);
  Fpga(0x34, kCamReverse);
  boardtest::Spend(100 * kMilli);
  EXPECT_NEAR(mech().Position(Part::kCam), 200, 0.5);  // 1 count a millisecond raises x
  Duty(50);
  boardtest::Spend(100 * kMilli);
  EXPECT_NEAR(mech().Position(Part::kCam), 250, 0.5);
  EXPECT_NEAR(board::RegRead16(kFpga + 0x1E), 150, 1);  // "ProllEnc"
  boardtest::Spend(2000 * kMilli);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 720);  // at its stop: the encoder stands
  EXPECT_NEAR(board::RegRead16(kFpga + 0x1E), 620, 1);
  Fpga(0x34, kCamForward);
  boardtest::Spend(2000 * kMilli);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 0);
}

TEST_P(MechanicsTest, CutterTraverseCutsThePaperAtTheCutLine) {
  paper().SetLeadingEdge(67400);
  EXPECT_EQ(Sensors() & 0xC, 0x8);  // "CutterL" on at LEFT
  Duty(100);
  Fpga(0x34, kCutterReverse);
  boardtest::Spend(240 * kMilli);
  EXPECT_NEAR(mech().Position(Part::kCutter), 960, 0.5);  // 4 units a millisecond
  EXPECT_EQ(Sensors() & 0xC, 0x0);
  boardtest::Spend(10 * kMilli);
  EXPECT_EQ(Sensors() & 0xC, 0x4);  // "CutterR" within 2 % of RIGHT
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), Mechanics::kCutLine);
  EXPECT_EQ(paper().Cuts(), 1u);
  if (Is5310()) {
    EXPECT_TRUE(paper().Pieces().empty());  // no slitter: the piece drops out
    EXPECT_EQ(paper().PiecesOut(), 1u);
  } else {
    ASSERT_EQ(paper().Pieces().size(), 1u);
    EXPECT_DOUBLE_EQ(paper().Pieces()[0].tail, Mechanics::kCutLine);
    EXPECT_DOUBLE_EQ(paper().Pieces()[0].head, 67400);
  }
  // Back across the middle: the web's edge is at the line, nothing to cut.
  Fpga(0x34, kCutterForward);
  boardtest::Spend(300 * kMilli);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCutter), 0);
  EXPECT_EQ(paper().Cuts(), 1u);
}

TEST_P(MechanicsTest, PaperSensorsSeeTheWebAndThePiecesItPushes) {
  using board::Msp430;
  paper().SetLeadingEdge(66000);
  EXPECT_EQ(Reading(Msp430::kPaperEnd), Mechanics::kPaperReading);
  EXPECT_EQ(Reading(Msp430::kPrintPosi), Mechanics::kNoPaperReading);
  paper().SetLeadingEdge(68300);
  EXPECT_EQ(Reading(Msp430::kPrintPosi), Mechanics::kPaperReading);
  if (!Is5310()) {
    EXPECT_EQ(Reading(Msp430::kSlitterIn), Mechanics::kPaperReading);
    EXPECT_EQ(Reading(Msp430::kSlitterOut), Mechanics::kPaperReading);
  }
  paper().Cut(Mechanics::kCutLine);
  paper().SetPulsesPerLine(2, 500000);
  constexpr int32_t kQuartersPerLine = 10;
  paper().Feed(-50 * kQuartersPerLine);  // back: the piece stays
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), Mechanics::kCutLine - 50);
  if (!Is5310()) {
    ASSERT_EQ(paper().Pieces().size(), 1u);
    EXPECT_DOUBLE_EQ(paper().Pieces()[0].tail, Mechanics::kCutLine);
    paper().Feed(1000 * kQuartersPerLine);  // the web pushes the piece along
    ASSERT_EQ(paper().Pieces().size(), 1u);
    EXPECT_DOUBLE_EQ(paper().Pieces()[0].tail, Mechanics::kCutLine + 950);
    EXPECT_DOUBLE_EQ(paper().Pieces()[0].head, 68300 + 950);
    paper().Feed(300 * kQuartersPerLine);  // and out past the exit
    EXPECT_TRUE(paper().Pieces().empty());
    EXPECT_EQ(paper().PiecesOut(), 1u);
  }
  // The roll's end passes the paper-end sensor.
  paper().SetLeadingEdge(65000);
  paper().SetWebLength(200);  // its tail at 64800
  EXPECT_EQ(Reading(Msp430::kPaperEnd), Mechanics::kPaperReading);
  paper().Feed(100 * kQuartersPerLine);
  EXPECT_EQ(Reading(Msp430::kPaperEnd), Mechanics::kNoPaperReading);
}

TEST_P(MechanicsTest, PartsAreBlockedWhollyOrAtAPointAndSlowed) {
  Duty(100);
  mech().SetPosition(Part::kCam, 100);
  mech().BlockAt(Part::kCam, 300);
  Fpga(0x34, kCamReverse);
  boardtest::Spend(400 * kMilli);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 300);
  Fpga(0x34, kCamForward);  // away from the block
  boardtest::Spend(50 * kMilli);
  EXPECT_NEAR(mech().Position(Part::kCam), 250, 0.5);
  mech().Block(Part::kCam, true);
  boardtest::Spend(50 * kMilli);
  EXPECT_NEAR(mech().Position(Part::kCam), 250, 0.5);
  mech().Block(Part::kCam, false);
  mech().SetSpeed(Part::kCam, 0.25);
  boardtest::Spend(100 * kMilli);
  EXPECT_NEAR(mech().Position(Part::kCam), 225, 0.5);

  paper().SetLeadingEdge(67000);
  paper().BlockAt(67100);
  paper().Feed(4 * 3 * 1000);
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), 67100);
  paper().Unblock();
  paper().SetSlip(0.5);
  const double before = paper().LeadingEdge();
  paper().Feed(400);
  EXPECT_NEAR(paper().LeadingEdge() - before, 0.5 * 400 / (4 * paper().PulsesPerLine()), 1e-9);
}

TEST_P(MechanicsTest, SensorsStickOrFlicker) {
  mech().SetPosition(Part::kCam, 0);
  mech().SetFault(Sensor::kCamRight, Fault::kStuckOn);
  EXPECT_EQ(Sensors() & 3, 2);
  mech().SetPosition(Part::kCam, 120);
  mech().SetFault(Sensor::kCamRight, Fault::kNone);
  mech().SetFault(Sensor::kCamLeft, Fault::kStuckOff);
  EXPECT_EQ(Sensors() & 3, 0);
  mech().SetFault(Sensor::kCamLeft, Fault::kFlicker);
  const bool first = Sensors() & 1;
  boardtest::Spend(Mechanics::kFlickerHalfPeriod);
  EXPECT_NE((Sensors() & 1) != 0, first);
  boardtest::Spend(Mechanics::kFlickerHalfPeriod);
  EXPECT_EQ((Sensors() & 1) != 0, first);

  paper().SetLeadingEdge(66900);
  mech().SetFault(Sensor::kPrintPosi, Fault::kStuckOff);
  EXPECT_EQ(Reading(board::Msp430::kPrintPosi), Mechanics::kNoPaperReading);

  // A flickering lock switch keeps changing its input by itself.
  constexpr int kLockLeftPin = 1 * 16 + 15;
  mech().SetFault(Sensor::kFrontLockLeft, Fault::kFlicker);
  const bool level = board_->gpio().Level(kLockLeftPin);
  boardtest::Spend(Mechanics::kFlickerHalfPeriod);
  EXPECT_NE(board_->gpio().Level(kLockLeftPin), level);
}

TEST_P(MechanicsTest, LocksReadLowWhenClosedAndTheFpgaFaultBit) {
  constexpr int kLockLeftPin = 1 * 16 + 15;
  constexpr int kLockRightPin = 2 * 16 + 7;
  EXPECT_FALSE(board_->gpio().Level(kLockLeftPin));  // a new printer's cover is closed
  EXPECT_FALSE(board_->gpio().Level(kLockRightPin));
  mech().SetLocks(true, false);
  EXPECT_FALSE(board_->gpio().Level(kLockLeftPin));
  EXPECT_TRUE(board_->gpio().Level(kLockRightPin));
  mech().OpenCover();
  EXPECT_TRUE(board_->gpio().Level(kLockLeftPin));
  board_->ResetDevices();  // the inputs come back after a reset
  EXPECT_TRUE(board_->gpio().Level(kLockLeftPin));
  EXPECT_TRUE(board_->gpio().Level(kLockRightPin));

  EXPECT_EQ(board::RegRead16(kFpga + 0x04) & 8, 0);
  mech().SetFpgaFault(true);
  EXPECT_EQ(board::RegRead16(kFpga + 0x04) & 8, 8);
}

TEST_P(MechanicsTest, PartsStayThroughAResetAndPersistAcrossRuns) {
  const std::string dir = boardtest::FreshStateDir("mechanics-" + std::to_string(GetParam()));
  PowerOn(dir);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), Mechanics::kCamRest);
  mech().SetPosition(Part::kCam, 412.5);
  mech().SetPosition(Part::kCutter, 1000);
  paper().SetLeadingEdge(68000.25);
  paper().Cut(Mechanics::kCutLine);
  paper().SetWebLength(5000);
  mech().SetLocks(false, true);
  board_->ResetDevices();
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 412.5);

  PowerOn(dir);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 412.5);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCutter), 1000);
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), Mechanics::kCutLine);
  EXPECT_DOUBLE_EQ(paper().WebLength(), 5000);
  EXPECT_EQ(paper().Pieces().size(), Is5310() ? 0u : 1u);
  EXPECT_TRUE(board_->gpio().Level(1 * 16 + 15));
  EXPECT_FALSE(board_->gpio().Level(2 * 16 + 7));

  // A damaged file is refused by name, not replaced.
  board_.reset();
  { std::ofstream(dir + "/mechanics.txt", std::ios::app) << "cam\n"; }
  try {
    PowerOn(dir);
    ADD_FAILURE() << "a damaged file was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("mechanics.txt"), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Models, MechanicsTest, ::testing::Values(5360, 5310),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace

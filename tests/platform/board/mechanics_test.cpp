// The mechanics around the motors: the head/pinch cam, the cutter carriage,
// the slitter carriages and the slit pinch with their sensors, the paper web
// with its pieces and sensors and the slitter stepper that carries them,
// the front locks and the FPGA fault bit, their faults, and their state
// through a reset and a power cycle. Driven through the registers from the
// test thread.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/platform/board/board_test_support.h"

namespace {

using Mechanics = board::Mechanics;
using Part = Mechanics::Part;
using Sensor = Mechanics::Sensor;
using Fault = Mechanics::Fault;
using vcpu::kMicro;
using vcpu::kMilli;

constexpr uint16_t kCamForward = 0x2 << 6;  // motor 3's bit pair
constexpr uint16_t kCamReverse = 0x1 << 6;
constexpr uint16_t kCutterForward = 0x2 << 4;  // motor 2's
constexpr uint16_t kCutterReverse = 0x1 << 4;
// Motors 4 (left slitter), 5 (right slitter) and 6 (slit pinch).
constexpr uint16_t Forward(int motor) { return static_cast<uint16_t>(0x2 << (2 * motor)); }
constexpr uint16_t Reverse(int motor) { return static_cast<uint16_t>(0x1 << (2 * motor)); }
constexpr uint16_t Brake(int motor) { return static_cast<uint16_t>(0x3 << (2 * motor)); }

class MechanicsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { PowerOn(std::string()); }
  void PowerOn(const std::string& state_dir) {
    board_.reset();
    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.model = GetParam();
    options.state_dir = state_dir;
    options.keep_histories = true;
    board_ = std::make_unique<board::Board>(options);
    PhotoSensorLed(true);
  }
  // The photo-sensor LED on GPIO bank 6 bit 0, lit by driving it low.
  void PhotoSensorLed(bool lit) {
    constexpr uint32_t kDir67 = 0x01E26088;
    constexpr uint32_t kSetData67 = 0x01E26090;
    constexpr uint32_t kClrData67 = 0x01E26094;
    board::RegWrite32(lit ? kClrData67 : kSetData67, 1u);
    board::RegWrite32(kDir67, board::RegRead32(kDir67) & ~1u);
  }
  bool Is5310() const { return GetParam() == 5310; }
  Mechanics& mech() { return board_->mechanics(); }
  board::PaperPath& paper() { return board_->paper_path(); }
  void Fpga(uint32_t offset, uint16_t value) { board::RegWrite16(board::Fpga::kBase + offset, value); }
  uint16_t Sensors() { return board::RegRead16(board::Fpga::kBase + 0x08); }
  // Motors 2 and 3 at a duty (their period registers are 0x48 and 0x4C).
  void Duty(uint32_t percent) {
    Fpga(0x48, 1000);
    Fpga(0x4A, static_cast<uint16_t>(percent * 10));
    Fpga(0x4C, 1000);
    Fpga(0x4E, static_cast<uint16_t>(percent * 10));
  }
  // Motors 4 to 6 at a duty (on channel 2's period register).
  void SlitterDuty(uint32_t percent) {
    Fpga(0x48, 1000);
    for (uint32_t compare : {0x50u, 0x52u, 0x54u}) Fpga(compare, static_cast<uint16_t>(percent * 10));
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
      {0, false, false},   {59.5, false, false}, {60, true, false},   {70, true, true},   {99.9, true, true},
      {100, true, false},  {154, true, false},   {155, true, true},   {239, true, true},  {240, true, false},
      {329, true, false},  {330, true, true},    {399.9, true, true}, {400, false, true}, {429, false, true},
      {430, true, true},   {449.9, true, true},  {450, true, false},  {699, true, false}, {700, false, false},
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
  EXPECT_NEAR(board::RegRead16(board::Fpga::kBase + 0x1E), 150, 1);  // "ProllEnc"
  boardtest::Spend(2000 * kMilli);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 720);  // at its stop: the encoder stands
  EXPECT_NEAR(board::RegRead16(board::Fpga::kBase + 0x1E), 620, 1);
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

// What the four paper sensors see: "PaperEnd", "PrintPosi", "SlitterIn",
// "SlitterOut" (the last two on the model 5360 only).
std::vector<bool> PaperSensors(Mechanics& mech) {
  return {mech.Level(Sensor::kPaperEnd), mech.Level(Sensor::kPrintPosi), mech.Level(Sensor::kSlitterIn),
          mech.Level(Sensor::kSlitterOut)};
}

TEST_P(MechanicsTest, APersonThreadsPaperUpToTheSlitterAndTakesItAllOutAgain) {
  const std::string dir = boardtest::FreshStateDir("paper-" + std::to_string(GetParam()));
  PowerOn(dir);
  paper().SetPulsesPerLine(2, 500000);  // 10 quarters a line
  board_->InsertPaper();
  EXPECT_GT(paper().LeadingEdge(), Mechanics::kSlitterInLine);
  EXPECT_LT(paper().LeadingEdge(), Mechanics::kSlitterOutLine);
  EXPECT_DOUBLE_EQ(paper().WebLength(), board::PaperPath::kNewRollLines);
  EXPECT_EQ(PaperSensors(mech()), (std::vector<bool>{true, true, true, false}));

  // Threaded paper stays through a power cycle.
  PowerOn(dir);
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), board::Board::kPaperInsertLine);
  EXPECT_TRUE(paper().HasWeb());

  // A piece cut off and a strip stuck over "SlitterOut" go out with the web.
  paper().SetPulsesPerLine(2, 500000);
  paper().Cut(Mechanics::kCutLine);
  paper().StickStrip(68200, 68300);
  const uint32_t left = paper().PiecesOut();
  board_->TakeOutPaper();
  EXPECT_EQ(PaperSensors(mech()), (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(paper().Pieces().empty());
  EXPECT_TRUE(paper().StuckStrips().empty());
  EXPECT_EQ(paper().PiecesOut(), left) << "taken out by hand, not out of the exit";
  // The feed roller turns on nothing: a piece laid in by hand stays where
  // it lies. The blade crosses nothing.
  paper().SetPieces({{67700, 67800}});
  paper().Feed(2000 * 10);
  paper().Cut(Mechanics::kCutLine);
  ASSERT_EQ(paper().Pieces().size(), 1u);
  EXPECT_DOUBLE_EQ(paper().Pieces()[0].tail, 67700);
  EXPECT_EQ(paper().Cuts(), 1u);

  board_->TakeOutPaper();
  PowerOn(dir);
  EXPECT_FALSE(paper().HasWeb());
  EXPECT_EQ(PaperSensors(mech()), (std::vector<bool>{false, false, false, false}));
}

// A rollback: the feed roller turns back until the paper has cleared
// "PrintPosi", then "PaperEnd", and a roller turn further.
TEST_P(MechanicsTest, FeedingBackWindsTheWebOntoTheRollPastThePaperEndSensor) {
  paper().SetPulsesPerLine(2, 500000);
  constexpr int32_t kQuartersPerLine = 10;
  board_->InsertPaper(20000);
  const double back = board::Board::kPaperInsertLine - Mechanics::kPaperEndLine + 1296;

  paper().Feed(-static_cast<int32_t>(back * kQuartersPerLine));
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), Mechanics::kPaperEndLine - 1296);
  EXPECT_EQ(PaperSensors(mech()), (std::vector<bool>{false, false, false, false}));
  EXPECT_DOUBLE_EQ(paper().WebLength(), 20000) << "the paper went back onto the roll, none was lost";

  // Fed forward again, the roll gives the same paper out.
  paper().Feed(static_cast<int32_t>(back * kQuartersPerLine));
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), board::Board::kPaperInsertLine);
  EXPECT_EQ(PaperSensors(mech()), (std::vector<bool>{true, true, true, false}));
  EXPECT_DOUBLE_EQ(paper().WebLength(), 20000);
}

// A paper load's trim: one cut where the cutter stood, then six pieces of
// 577.06 / 6 mm; the web pushes them out of the exit (the model 5310 drops
// each at once).
TEST_P(MechanicsTest, PiecesThatLeftAreListedFirstOutFirstWithTheirLengths) {
  paper().SetPulsesPerLine(2, 500000);
  constexpr int32_t kQuartersPerLine = 10;
  board_->InsertPaper();
  paper().Cut(Mechanics::kCutLine);
  const double first_lines = board::Board::kPaperInsertLine - Mechanics::kCutLine;
  constexpr double kTrimMm = 577.06 / 6;
  const double trim_lines = kTrimMm / board::PaperPath::kMmPerLine;
  for (int piece = 0; piece < 6; ++piece) {
    paper().Feed(static_cast<int32_t>(std::lround(trim_lines * kQuartersPerLine)));
    paper().Cut(Mechanics::kCutLine);
  }
  paper().Feed(2500 * kQuartersPerLine);  // the web pushes the last ones out

  EXPECT_TRUE(paper().Pieces().empty());
  const std::vector<board::PaperPath::Piece>& left = paper().PiecesLeft();
  ASSERT_EQ(left.size(), 7u);
  EXPECT_EQ(paper().PiecesOut(), 7u);
  EXPECT_DOUBLE_EQ(left[0].Lines(), first_lines);
  for (size_t i = 1; i < left.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(left[i].Mm(), kTrimMm, 0.01);
    EXPECT_NEAR(left[i].Lines(), trim_lines, 0.1);
  }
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

TEST_P(MechanicsTest, PaperSensorsReadNoPaperWhileTheirLedIsDark) {
  using board::Msp430;
  paper().SetLeadingEdge(68300);
  ASSERT_EQ(Reading(Msp430::kPaperEnd), Mechanics::kPaperReading);
  PhotoSensorLed(false);
  EXPECT_EQ(Reading(Msp430::kPaperEnd), Mechanics::kNoPaperReading);
  EXPECT_EQ(Reading(Msp430::kPrintPosi), Mechanics::kNoPaperReading);
  EXPECT_TRUE(mech().Level(Sensor::kPaperEnd)) << "the paper is still there";
  PhotoSensorLed(true);
  EXPECT_EQ(Reading(Msp430::kPrintPosi), Mechanics::kPaperReading);
  // Not driven at all (after a reset, before the bring-up) it is dark too.
  board_->ResetDevices();
  EXPECT_EQ(Reading(Msp430::kPaperEnd), Mechanics::kNoPaperReading);
}

TEST_P(MechanicsTest, BouncingLockSwitchChattersAfterEachChangeThenSettles) {
  constexpr int kLockLeftPin = 1 * 16 + 15;
  constexpr vcpu::Nanos kBounce = 50 * kMilli;
  mech().SetLockBounce(kBounce);
  mech().SetLocks(false, true);
  int changes = 0;
  bool level = board_->gpio().Level(kLockLeftPin);
  for (vcpu::Nanos t = 0; t < kBounce; t += kMilli) {
    boardtest::Spend(kMilli);
    changes += board_->gpio().Level(kLockLeftPin) != level;
    level = board_->gpio().Level(kLockLeftPin);
  }
  EXPECT_GE(changes, 4);
  boardtest::Spend(kMilli);
  EXPECT_TRUE(board_->gpio().Level(kLockLeftPin)) << "open, settled";
  boardtest::Spend(kBounce);
  EXPECT_TRUE(board_->gpio().Level(kLockLeftPin));
  EXPECT_FALSE(board_->gpio().Level(2 * 16 + 7)) << "the right lock did not change";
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

  EXPECT_EQ(board::RegRead16(board::Fpga::kBase + 0x04) & 8, 0);
  mech().SetFpgaFault(true);
  EXPECT_EQ(board::RegRead16(board::Fpga::kBase + 0x04) & 8, 8);
}

TEST_P(MechanicsTest, SlitterCarriagesRunOutFromTheirHomeSensorsAndCoastAfterBraking) {
  if (Is5310()) {
    EXPECT_EQ(Sensors() & 0xF00, 0);  // no slitter, no slit pinch
    EXPECT_EQ(board_->dc_motors().count(), 4);
    return;
  }
  struct Case {
    int motor;
    Part part;
    uint16_t home_bit;
    uint32_t encoder;  // its counter register
  };
  const Case cases[] = {{4, Part::kSlitterLeft, 1u << 8, 0x20}, {5, Part::kSlitterRight, 1u << 9, 0x22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.motor);
    EXPECT_DOUBLE_EQ(mech().Position(c.part), 0);  // a new printer's carriages are home
    EXPECT_EQ(Sensors() & c.home_bit, c.home_bit);
    mech().SetContactGap(0);  // the other blade out of reach
    SlitterDuty(100);
    Fpga(0x34, Reverse(c.motor));
    boardtest::Spend(4 * kMilli);
    EXPECT_NEAR(mech().Position(c.part), 19.2, 0.1);
    EXPECT_EQ(Sensors() & c.home_bit, c.home_bit);  // on up to 20 counts
    boardtest::Spend(1 * kMilli);
    EXPECT_EQ(Sensors() & c.home_bit, 0);
    boardtest::Spend(95 * kMilli);
    EXPECT_NEAR(mech().Position(c.part), 480, 0.5);  // 4.8 counts a millisecond
    Fpga(0x34, Brake(c.motor));
    EXPECT_NEAR(mech().Position(c.part), 488, 0.5);  // and a few more after the brake
    EXPECT_NEAR(board::RegRead16(board::Fpga::kBase + c.encoder), 488, 1);
    SlitterDuty(50);
    Fpga(0x34, Reverse(c.motor));
    boardtest::Spend(100 * kMilli);
    Fpga(0x34, Brake(c.motor));
    EXPECT_NEAR(mech().Position(c.part), 488 + 240 + 4, 0.5);  // half speed, half the run-on
    Fpga(0x34, Reverse(c.motor));
    boardtest::Spend(2000 * kMilli);
    EXPECT_DOUBLE_EQ(mech().Position(c.part), Mechanics::kSlitterTravel);  // its end stop
    Fpga(0x34, Forward(c.motor));
    boardtest::Spend(4000 * kMilli);
    EXPECT_DOUBLE_EQ(mech().Position(c.part), 0);
    // A bridge set bit by bit passes through reverse on its way to brake.
    Fpga(0x34, Reverse(c.motor));
    Fpga(0x34, Brake(c.motor));
    EXPECT_NEAR(mech().Position(c.part), 0, 0.01) << "no run-on without a run";
    Fpga(0x34, 0);
  }
}

TEST_P(MechanicsTest, BladesStopWhereTheyTouch) {
  if (Is5310()) return;
  // 1844 dots less the gap, 2.4 counts a dot, shared by the two carriages.
  struct Case {
    double gap;
    double left;
    double right_stops_at;
  };
  const Case cases[] = {{300, 2000, (1844 - 300) * 2.4 - 2000}, {100, 2000, (1844 - 100) * 2.4 - 2000}};
  SlitterDuty(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    Fpga(0x34, 0);
    mech().SetContactGap(c.gap);
    mech().SetPosition(Part::kSlitterLeft, c.left);
    mech().SetPosition(Part::kSlitterRight, 0);
    Fpga(0x34, Reverse(5));
    boardtest::Spend(1000 * kMilli);
    EXPECT_NEAR(mech().Position(Part::kSlitterRight), c.right_stops_at, 1e-9);
    Fpga(0x34, Reverse(4) | Brake(5));  // pushing on from the other side gains nothing
    boardtest::Spend(100 * kMilli);
    EXPECT_DOUBLE_EQ(mech().Position(Part::kSlitterLeft), c.left);
    Fpga(0x34, Forward(4) | Forward(5));  // both draw back freely
    boardtest::Spend(100 * kMilli);
    EXPECT_NEAR(mech().Position(Part::kSlitterLeft), c.left - 480, 0.5);
    EXPECT_NEAR(mech().Position(Part::kSlitterRight), c.right_stops_at - 480, 0.5);
  }
  Fpga(0x34, 0);
}

TEST_P(MechanicsTest, SlitPinchTravelsBetweenItsTwoSensors) {
  if (Is5310()) return;
  constexpr uint16_t kUp = 1u << 10, kDown = 1u << 11;
  EXPECT_EQ(Sensors() & (kUp | kDown), kUp);  // a new printer's roller is up
  SlitterDuty(100);
  Fpga(0x34, Forward(6));
  boardtest::Spend(100 * kMilli);
  EXPECT_NEAR(mech().Position(Part::kSlitPinch), 100, 0.1);
  EXPECT_EQ(Sensors() & (kUp | kDown), 0);
  boardtest::Spend(110 * kMilli);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kSlitPinch), Mechanics::kSlitPinchTravel);  // about 200 ms
  EXPECT_EQ(Sensors() & (kUp | kDown), kDown);
  mech().Block(Part::kSlitPinch, true);
  Fpga(0x34, Reverse(6));
  boardtest::Spend(300 * kMilli);
  EXPECT_EQ(Sensors() & (kUp | kDown), kDown);
  mech().Block(Part::kSlitPinch, false);
  boardtest::Spend(300 * kMilli);
  EXPECT_EQ(Sensors() & (kUp | kDown), kUp);
  mech().SetFault(Sensor::kSlitPinchDown, Fault::kStuckOn);
  EXPECT_EQ(Sensors() & (kUp | kDown), kUp | kDown);
  Fpga(0x34, 0);
}

TEST_P(MechanicsTest, SlitterStepperCarriesLoosePiecesWhileThePinchIsDown) {
  if (Is5310()) return;
  paper().SetPulsesPerLine(2, 500000);  // 10 quarters a line
  paper().SetLeadingEdge(67500);        // the web short of the slitter roller
  paper().SetPieces({{67550, 67700}});  // a piece over "SlitterIn"
  paper().StickStrip(68200, 68300);     // a strip stuck over "SlitterOut"
  // The slitter stepper at level 1 (4 quarters a pulse), forward, powered by
  // channel 0's bit: 10 pulses of 100 us each start.
  Fpga(0x60, 0x20);
  Fpga(0x6A, 0x8 | 1);
  Fpga(0x5C, 3000);
  const auto run = [this](vcpu::Nanos d) {
    Fpga(0x5E, 0);
    Fpga(0x62, 0);
    Fpga(0x62, 4);
    boardtest::Spend(d);
    Fpga(0x62, 8);
  };
  run(1000 * kMicro - 20 * kMicro);
  EXPECT_DOUBLE_EQ(paper().Pieces()[0].tail, 67550);  // up: the roller is open

  mech().SetPosition(Part::kSlitPinch, Mechanics::kSlitPinchTravel);
  run(1000 * kMicro - 20 * kMicro);
  EXPECT_DOUBLE_EQ(paper().Pieces()[0].tail, 67550 + 4);  // 40 quarters: 4 lines
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), 67500);         // the web stays with the feed roller
  run(250 * kMilli);                                      // 2500 pulses: 1000 lines, on past the exit
  EXPECT_TRUE(paper().Pieces().empty());
  EXPECT_EQ(paper().PiecesOut(), 1u);
  EXPECT_EQ(Reading(board::Msp430::kSlitterOut), Mechanics::kPaperReading);  // the stuck strip
  paper().FreeStrips();
  ASSERT_EQ(paper().Pieces().size(), 1u);
  run(250 * kMilli);
  EXPECT_EQ(Reading(board::Msp430::kSlitterOut), Mechanics::kNoPaperReading);
  EXPECT_EQ(paper().PiecesOut(), 2u);
}

// Each blade out of its home slits a strip off the paper the slitter's
// roller carries past it; the strips fall into the trim tray, which a
// person empties, and the tray keeps them across a restart.
TEST_P(MechanicsTest, BladesOutSlitStripsIntoTheTrimTrayThatKeepsThemUntilEmptied) {
  if (Is5310()) return;
  const std::string dir = boardtest::FreshStateDir("trim_tray");
  PowerOn(dir);
  PhotoSensorLed(true);
  paper().SetPulsesPerLine(2, 500000);  // 10 quarters a line
  paper().SetLeadingEdge(67500);        // the web short of the slitter roller
  paper().SetPieces({{67550, 77550}});  // a long piece over "SlitterIn"
  mech().SetPosition(Part::kSlitPinch, Mechanics::kSlitPinchTravel);
  Fpga(0x60, 0x20);
  Fpga(0x6A, 0x8 | 1);
  Fpga(0x5C, 3000);
  // 10 pulses of 4 quarters: the piece moves 4 lines.
  const auto carry = [this] {
    Fpga(0x5E, 0);
    Fpga(0x62, 0);
    Fpga(0x62, 4);
    boardtest::Spend(1000 * kMicro - 20 * kMicro);
    Fpga(0x62, 8);
  };
  struct Case {
    double left, right;  // the blades
    double tray;         // lines of strip after the carry
  };
  const Case cases[] = {{0, 0, 0}, {Mechanics::kSlitterHomeReach + 1, 0, 4}, {1000, 1000, 12}};
  for (const Case& c : cases) {
    mech().SetPosition(Part::kSlitterLeft, c.left);
    mech().SetPosition(Part::kSlitterRight, c.right);
    carry();
    EXPECT_NEAR(mech().TrimTrayLines(), c.tray, 1e-9) << c.left << " " << c.right;
  }
  boardtest::PowerCycle(board_, dir);
  EXPECT_NEAR(mech().TrimTrayLines(), 12, 1e-9);
  mech().EmptyTrimTray();
  EXPECT_EQ(mech().TrimTrayLines(), 0.0);
}

// The slit pinch, closed on a web that reaches it, holds it while the feed
// roller's pinch is open: the roller turns under the paper.
TEST_P(MechanicsTest, ClosedSlitPinchHoldsTheWebWhileTheFeedPinchIsOpen) {
  if (Is5310()) return;
  struct Case {
    double cam;
    bool slit_pinch_down;
    double edge;
    bool moves;
  };
  const Case cases[] = {
      {Mechanics::kCamRest, true, Mechanics::kSlitterOutLine, false},
      {Mechanics::kCamRest, false, Mechanics::kSlitterOutLine, true},
      {200, true, Mechanics::kSlitterOutLine, true},           // both pinches closed
      {Mechanics::kCamRest, true, Mechanics::kCutLine, true},  // short of the slit pinch
  };
  paper().SetPulsesPerLine(2, 500000);  // 10 quarters a line
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cam << " " << c.slit_pinch_down << " " << c.edge);
    mech().SetPosition(Part::kCam, c.cam);
    mech().SetPosition(Part::kSlitPinch, c.slit_pinch_down ? Mechanics::kSlitPinchTravel : 0.0);
    paper().SetLeadingEdge(c.edge);
    paper().Feed(-100 * 10);
    EXPECT_EQ(paper().LeadingEdge() != c.edge, c.moves);
  }
}

TEST_P(MechanicsTest, PartsStayThroughAResetAndPersistAcrossRuns) {
  const std::string dir = boardtest::FreshStateDir("mechanics-" + std::to_string(GetParam()));
  PowerOn(dir);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), Mechanics::kCamRest);
  mech().SetPosition(Part::kCam, 412.5);
  mech().SetPosition(Part::kCutter, 1000);
  if (!Is5310()) {
    mech().SetPosition(Part::kSlitterLeft, 700.5);
    mech().SetPosition(Part::kSlitterRight, 12);
    mech().SetPosition(Part::kSlitPinch, 200);
  }
  paper().SetLeadingEdge(68000.25);
  paper().Cut(Mechanics::kCutLine);
  paper().SetWebLength(5000);
  mech().SetLocks(false, true);
  board_->ResetDevices();
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 412.5);

  PowerOn(dir);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 412.5);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCutter), 1000);
  if (!Is5310()) {
    EXPECT_DOUBLE_EQ(mech().Position(Part::kSlitterLeft), 700.5);
    EXPECT_DOUBLE_EQ(mech().Position(Part::kSlitterRight), 12);
    EXPECT_DOUBLE_EQ(mech().Position(Part::kSlitPinch), 200);
  }
  EXPECT_DOUBLE_EQ(paper().LeadingEdge(), Mechanics::kCutLine);
  EXPECT_DOUBLE_EQ(paper().WebLength(), 5000);
  EXPECT_EQ(paper().Pieces().size(), Is5310() ? 0u : 1u);
  EXPECT_TRUE(board_->gpio().Level(1 * 16 + 15));
  EXPECT_FALSE(board_->gpio().Level(2 * 16 + 7));

  // The model without slitters passes over their lines: the other model may
  // have used the directory.
  board_.reset();
  { std::ofstream(dir + "/mechanics.txt", std::ios::app) << "slitter-left 5\n"; }
  PowerOn(dir);
  EXPECT_DOUBLE_EQ(mech().Position(Part::kCam), 412.5);
  if (!Is5310()) {
    EXPECT_DOUBLE_EQ(mech().Position(Part::kSlitterLeft), 5);
  }

  // A damaged file is refused by name, not replaced.
  board_.reset();
  { std::ofstream(dir + "/mechanics.txt", std::ios::app) << "cam\n"; }
  try {
    PowerOn(dir);
    ADD_FAILURE() << "a damaged file was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("mechanics.txt"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, MechanicsTest, ::testing::Values(5360, 5310),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace

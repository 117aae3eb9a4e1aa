// The ribbon drive on the simulated ribbon: the mode table on the motors,
// the diameter tables, the motor model's duties, the length conversion, a
// panel wind from the print-size record to the next panel, and a stall.
#include <gtest/gtest.h>

#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/fan.h"
#include "tests/firmware/mechanism/ribbon_bench.h"
#include "tests/support/fw_state.h"

namespace {

using board::DcMotors;
using board::OutputMonitor;
using board::Ribbon;
using fwtest::ErrorSet;
using fwtest::SetSetting;
using ribbontest::EncoderCount;
using Drive = DcMotors::Drive;

class RibbonDrive : public ribbontest::RibbonBench {
 protected:
  DcMotors& motors() { return board().dc_motors(); }
  void ExpectMotor(int motor, Drive drive, uint32_t duty) {
    EXPECT_EQ(motors().drive(motor), drive) << "motor " << motor;
    // The duty is compared for a motor that is turning. For a braked one it is passed over, so the
    // 0 beside kBrake in the tables is a filler, while a 0 beside kReverse or kForward is checked.
    if (drive == Drive::kForward || drive == Drive::kReverse) {
      EXPECT_EQ(motors().DutyPercent(motor), duty) << "motor " << motor;
    }
  }
};

TEST_F(RibbonDrive, ModesDriveAndBrakeTheirMotors) {
  struct Case {
    uint32_t mode, direction;
    Drive take_up;
    uint32_t take_up_duty;
    Drive supply;
    uint32_t supply_duty;
  };
  // Defaults: "TenSlackD/S" 50/50, "Initial D/S" 60/0, "Calib Ds/Sr" 60/0,
  // "TenGuideD/S" 0/40.
  const Case cases[] = {
      {1, 1, Drive::kForward, 50, Drive::kBrake, 0},   {1, 2, Drive::kBrake, 0, Drive::kForward, 50},
      {2, 1, Drive::kForward, 60, Drive::kReverse, 0}, {3, 1, Drive::kForward, 60, Drive::kBrake, 0},
      {3, 2, Drive::kReverse, 60, Drive::kForward, 0}, {4, 1, Drive::kBrake, 0, Drive::kReverse, 50},
      {5, 2, Drive::kBrake, 0, Drive::kForward, 40},   {65, 1, Drive::kForward, 60, Drive::kBrake, 0},
  };
  // Direction 2 is not simply direction 1 reversed: in mode 1 the pulling motor changes, take-up
  // at 50 for 1 and supply at 50 for 2, while in mode 3 the take-up turns back at 60 and the
  // supply goes from brake to forward with duty 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " direction " << c.direction);
    Run([&] { ASSERT_EQ(g_cRibbonDrive.Start(c.mode, c.direction), 0); });
    ExpectMotor(Ribbon::kTakeUpMotor, c.take_up, c.take_up_duty);
    ExpectMotor(Ribbon::kSupplyMotor, c.supply, c.supply_duty);
    Run([] { g_cRibbonDrive.Stop(1, 1); });
  }
}

TEST_F(RibbonDrive, AModeOutsideTheTableMovesNothing) {
  Run([] { g_cRibbonDrive.Stop(1, 1); });
  // The final brake alone would not show a refused mode that drove briefly and stopped again.
  // Comparing the history lengths does, and they are taken after Stop so that its own changes are
  // already counted.
  const size_t changes = motors().History(Ribbon::kTakeUpMotor).size() + motors().History(Ribbon::kSupplyMotor).size();
  Run([] {
    // These numbers lie around and between modes that other tests start, such as 5, 17, 65 and 81,
    // so a check for a largest mode would not be enough to refuse them.
    for (uint32_t mode : {0u, 6u, 16u, 21u, 36u, 39u, 53u, 69u, 85u, 112u, 117u, 255u}) {
      EXPECT_EQ(g_cRibbonDrive.Start(mode, 1), -1) << mode;
    }
  });
  EXPECT_EQ(motors().History(Ribbon::kTakeUpMotor).size() + motors().History(Ribbon::kSupplyMotor).size(), changes);
  EXPECT_EQ(motors().drive(Ribbon::kTakeUpMotor), Drive::kBrake);
  EXPECT_EQ(motors().drive(Ribbon::kSupplyMotor), Drive::kBrake);
}

TEST_F(RibbonDrive, RollBackDutiesFollowTheDiametersWhenTheSettingsAreZero) {
  constexpr uint32_t kRollBackD = 45, kRollBackS = 46;
  Run([&] {
    SetSetting(kRollBackD, 0);
    SetSetting(kRollBackS, 0);
    g_cRollModel6x8.m_dTakeUpDiameter = 30.0;
    g_cRollModel6x8.m_dSupplyDiameter = 70.0;
    ASSERT_EQ(g_cRibbonDrive.Start(81, 2), 0);
  });
  ExpectMotor(Ribbon::kTakeUpMotor, Drive::kReverse, 17);
  ExpectMotor(Ribbon::kSupplyMotor, Drive::kForward, 62);
  Run([&] {
    struct Case {
      double take_up, supply;
      uint32_t take_up_duty, supply_duty;
    };
    // The duties rise with the diameter and then level off: take-up gives 17 at 20 and 30, 21 at
    // 37, and 25 at both 40 and 120; supply gives 37 at 20, 55 at 50, and 62 at 57, 70 and 120.
    for (const Case& c :
         {Case{20.0, 20.0, 17, 37}, Case{37.0, 57.0, 21, 62}, Case{40.0, 50.0, 25, 55}, Case{120.0, 120.0, 25, 62}}) {
      g_cRollModel6x8.m_dTakeUpDiameter = c.take_up;
      g_cRollModel6x8.m_dSupplyDiameter = c.supply;
      uint32_t take_up = 0, supply = 0;
      g_cRibbonDrive.GetBaseDuty(kRibbonRollTakeUp, 1, &take_up);
      g_cRibbonDrive.GetBaseDuty(kRibbonRollSupply, 1, &supply);
      EXPECT_EQ(take_up, c.take_up_duty) << c.take_up;
      EXPECT_EQ(supply, c.supply_duty) << c.supply;
    }
    // A setting other than zero wins over the table: the take-up diameter is still 120, which
    // would give 25, yet the duty is 40.
    SetSetting(kRollBackD, 40);
    SetSetting(kRollBackS, 90);
    uint32_t take_up = 0;
    g_cRibbonDrive.GetBaseDuty(kRibbonRollTakeUp, 1, &take_up);
    EXPECT_EQ(take_up, 40u);
    g_cRibbonDrive.Stop(1, 1);
  });
}

TEST_F(RibbonDrive, MotorModelDutiesStopAtAHundred) {
  Run([] {
    uint32_t duty = 0;
    ASSERT_EQ(g_cRibbonDrive.CalcPrintDuty(2000, 800, &duty), 0);
    EXPECT_GT(duty, 15u);
    EXPECT_LT(duty, 100u);
    // Ever shorter line periods ask ever more, up to the cap.
    uint32_t previous = duty;
    // The 1000 step must beat the 2000 one and be beaten by the 500 one, so the cap cannot have
    // been reached before 500.
    for (uint32_t period : {1000u, 500u}) {
      g_cRibbonDrive.CalcPrintDuty(period, 800, &duty);
      EXPECT_GT(duty, previous) << period;
      previous = duty;
    }
    g_cRibbonDrive.CalcPrintDuty(10, 800, &duty);  // no root: full duty
    EXPECT_EQ(duty, 100u);
    g_cRibbonDrive.CalcPrintDuty(10, 0, &duty);  // a result far above 100
    EXPECT_EQ(duty, 100u);

    constexpr uint32_t kRibbonMotorSpeed = 196;
    ASSERT_EQ(g_cRibbonDrive.CalcRollUpDuty(65, &duty), 0);
    EXPECT_GT(duty, 0u);
    EXPECT_LT(duty, 100u);
    SetSetting(kRibbonMotorSpeed, 3000);
    g_cRibbonDrive.CalcRollUpDuty(65, &duty);
    EXPECT_EQ(duty, 100u);
    // Put back to 1350 because settings outlive a test and the roll-up duty depends on this speed.
    SetSetting(kRibbonMotorSpeed, 1350);
  });
}

TEST_F(RibbonDrive, LengthsBecomeCountsRoundedUp) {
  Run([] {
    struct Case {
      uint32_t ratio_counts, ratio_lines;
      int64_t lines;
      uint32_t counts;
    };
    const Case cases[] = {
        {17, 16, 16, 17},                                           // exactly
        {17, 16, 1, 2},                                             // 16 sixteenths plus one
        {16, 16, 1, 1},                                             // no remainder
        {17, 16, -59, 0},                                           // a negative distance winds nothing
        {17, 16, 0, 0},   {1000, 1, int64_t{1} << 40, 0xFFFFFFFF},  // clamped
    };
    for (const Case& c : cases) {
      g_cRibbonDrive.SetWindParams(c.ratio_counts, c.ratio_lines);
      // Starts at 1 so that the expected zeros show a written result.
      uint32_t counts = 1;
      ASSERT_EQ(g_cRibbonDrive.LengthToEncoderCounts(c.lines, &counts), 0);
      EXPECT_EQ(counts, c.counts) << c.lines;
    }
    // With no ratio given, the conversion falls back on the roll model, so one set of 10843 lines
    // must come out as that model's counts per print.
    g_cRibbonDrive.SetWindParams(0, 0);
    uint32_t counts = 0, lines = 0;
    g_cRibbonDrive.LengthToEncoderCounts(10843, &counts);  // one set: the model's counts per print
    EXPECT_NEAR(counts, g_cRollModel6x8.GetCountsPerPrint(), 1.0);
    g_cRibbonDrive.EncoderCountsToLength(counts, &lines);
    EXPECT_NEAR(lines, 10843u, 1u);  // the counts were rounded up
    // The search limits: ten and three longest panels.
    g_cRibbonDrive.SetSearchLimitForMode(17);
    uint32_t short_limit = g_cRibbonDrive.GetSearchLimit();
    g_cRibbonDrive.SetSearchLimitForMode(65);
    uint32_t long_limit = g_cRibbonDrive.GetSearchLimit();
    // The longest panel is 2823 lines: mode 17 may search 3 * 2823 = 8469 lines and mode 65 10 *
    // 2823 = 28230. The limits are kept in encoder counts, so the lengths go through the same
    // conversion before the comparison.
    g_cRibbonDrive.LengthToEncoderCounts(3 * 2823, &counts);
    EXPECT_EQ(short_limit, counts);
    g_cRibbonDrive.LengthToEncoderCounts(10 * 2823, &counts);
    EXPECT_EQ(long_limit, counts);
  });
}

TEST_F(RibbonDrive, PanelWindEndsOnTheNextPanelBrakedWithItsCount) {
  SPrintSizeRecord record = {};
  record.aulWords[2] = 100;  // mode 17 reads word 2
  record.aulWords[10] = 2400;
  uint32_t duty = 0, log_duty = 0, count = 0;
  Run([&] {
    // The record is a local of this test, so the global pointer has to be taken away again before
    // the test ends.
    g_pWorkingSizeRecord = &record;
    g_cRollModel6x8.SetPanelIndex(kPanelY);  // Y was printed
    ASSERT_EQ(g_cRibbonDrive.StartWind(17), 0);
    EXPECT_EQ(g_cRibbonDrive.GetState(), kRibbonWindRequested);
    // Read right after the start, while the motor is still driven; the wind ends in a brake. The
    // color log must hold this same duty in byte 9.
    duty = board().dc_motors().DutyPercent(Ribbon::kTakeUpMotor);
    uint32_t done = 0;
    while (done == 0) ASSERT_EQ(g_cRibbonDrive.Poll(0xFFFFFFFF, &done), 0);
    SLogPrint1Color* part = nullptr;
    g_cLogMng.GetColorPart(0, &part);
    log_duty = part->aucBytes[9];
    count = EncoderCount();
    g_pWorkingSizeRecord = nullptr;
  });
  EXPECT_EQ(log_duty, duty);
  EXPECT_EQ(motors().drive(Ribbon::kTakeUpMotor), Drive::kBrake);
  EXPECT_EQ(motors().drive(Ribbon::kSupplyMotor), Drive::kBrake);
  EXPECT_GT(count, 0u);  // kept
  EXPECT_EQ(g_cRollModel6x8.m_ulPanelIndex, kPanelM);
  double into = 0.0;
  EXPECT_EQ(ribbon().PanelUnderSensor(&into), Ribbon::kM);
  // The wind stops the mark offset less the record's word, plus 633, past
  // the panel's start: 83 - 100 + 633 lines.
  EXPECT_NEAR(into, 616.0, 15.0) << into;  // the mark is seen a few readings late
}

TEST_F(RibbonDrive, AFrozenEncoderStopsTheDrive) {
  Run([] {
    g_cRibbonDrive.SetTargetFromEncoder(100000);
    ASSERT_EQ(g_cRibbonDrive.StartMarkSearch(65), 0);
  });
  // No mark may end the search first: only the stall can.
  ribbon().SetMarksMissing(true);
  board().dc_motors().FreezeEncoder(0, true);
  int32_t result = 0;
  // Starts at 1 because a stall clears the encoder count, unlike a finished wind, which keeps it.
  uint32_t state = 0, count = 1;
  Run([&] {
    // Switched on here so that the 0 read from its output at the end shows that the stall let it
    // go.
    g_RibbonCrutch.On();
    uint32_t done = 0;
    while (result == 0 && done == 0) result = g_cRibbonDrive.Poll(0xFFFFFFFF, &done);
    state = g_cRibbonDrive.GetState();
    count = EncoderCount();
    EXPECT_TRUE(ErrorSet(0x6100));
  });
  // The encoder is freed before the checks, since the board is shared and a failed assertion would
  // leave the test early.
  board().dc_motors().FreezeEncoder(0, false);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(state, kRibbonIdle);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(motors().drive(Ribbon::kTakeUpMotor), Drive::kBrake);
  EXPECT_EQ(motors().drive(Ribbon::kSupplyMotor), Drive::kBrake);
  EXPECT_EQ(board().outputs().Value(OutputMonitor::kRibbonCrutch), 0u);
  // It stood more than the second, not much more.
  const auto& history = motors().History(Ribbon::kTakeUpMotor);
  // The last two entries are the start of the drive and its brake; the time between them is how
  // long the motor ran against the frozen encoder.
  ASSERT_GE(history.size(), 2u);
  const double stalled_ms = mechtest::Ms(history.back().time - history[history.size() - 2].time);
  EXPECT_GT(stalled_ms, 1000.0);
  EXPECT_LT(stalled_ms, 1100.0);
}

}  // namespace

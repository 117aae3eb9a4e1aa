// The cutter and its step machine on the simulated carriage: a cut and its
// time, a flickering destination sensor, a jammed carriage, the time limit
// with the braking phase, the end drive, homing with both sensors on, a
// destination already reached, a stop mid-traverse and the service screen.
#include "firmware/mechanism/cutter.h"

#include <gtest/gtest.h>

#include <functional>

#include "firmware/base/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::Mechanics;
using fwtest::ErrorSet;
using mechtest::Ms;
using Part = Mechanics::Part;
using Sensor = Mechanics::Sensor;
using Fault = Mechanics::Fault;
using Drive = board::DcMotors::Drive;
constexpr uint32_t kCutJamRight = kModel5310 ? 0x5E00 : 0x5A00;

uint32_t Side() {
  uint32_t side = 0;
  g_cCutter.GetPosition(&side);
  return side;
}

// Runs the body with the cutter found at LEFT, as after a homing.
void RunAtLeft(fwtest::TaskBench& bench, std::function<void()> body) {
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(SeqCutterCut(kCutterModeHome, 0, kSeqAbortDefault), 0);
    ASSERT_EQ(Side(), kCutterLeft);
    body();
  }));
}

TEST(Cutter, CutEndsAtRightWithItsTimeAndThePaperInTwo) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  b.paper_path().SetLeadingEdge(67400);
  RunAtLeft(bench, [&] {
    ASSERT_EQ(SeqCutterCut(kCutterModeCut, 0, kSeqAbortDefault), 0);
    EXPECT_EQ(Side(), kCutterRight);
    EXPECT_GE(b.mechanics().Position(Part::kCutter), 980);
    uint32_t ms = 0, direction = 9;
    g_cCutter.GetLastCutTime(&ms);
    g_cCutter.GetLastCutDirection(&direction);
    EXPECT_NEAR(ms, 310, 15);  // 180 ms at full duty, the rest at half
    EXPECT_EQ(direction, 0u);
    EXPECT_EQ(g_cCutter.GetCutTimes().usLeftToRight, ms);
    EXPECT_EQ(b.paper_path().LeadingEdge(), Mechanics::kCutLine);
    EXPECT_EQ(b.paper_path().Cuts(), 1u);
    EXPECT_EQ(b.paper_path().Pieces().size(), kModel5310 ? 0u : 1u);

    ASSERT_EQ(SeqCutterCut(kCutterModeCut, 0, kSeqAbortDefault), 0);  // and back
    EXPECT_EQ(Side(), kCutterLeft);
    g_cCutter.GetLastCutDirection(&direction);
    EXPECT_EQ(direction, 1u);
    EXPECT_NE(g_cCutter.GetCutTimes().usRightToLeft, 0);
    g_cCutter.ClearCutTimes();
    EXPECT_EQ(g_cCutter.GetCutTimes().usLeftToRight, 0);
  });
}

TEST(Cutter, FlickeringDestinationCompletesOnTheFifthReading) {
  fwtest::TaskBench bench;
  Mechanics& mech = bench.board().mechanics();
  RunAtLeft(bench, [&] {
    ASSERT_EQ(g_cCutter.StartCut(kCutterModeCut), 0);
    WaitMs(10);  // clear of the left sensor
    uint32_t done = 0;
    for (bool on : {false, true, false, true, true}) {
      mech.SetFault(Sensor::kCutterRight, on ? Fault::kStuckOn : Fault::kStuckOff);
      const uint64_t reads = mech.SensorRegisterReads();
      while (mech.SensorRegisterReads() == reads) {
        ASSERT_EQ(g_cCutter.PollCut(&done), 0);
        ASSERT_EQ(done, 0u);  // not before the fifth reading
      }
    }
    for (int poll = 0; poll < 100 && done == 0; ++poll) ASSERT_EQ(g_cCutter.PollCut(&done), 0);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(Side(), kCutterRight);
  });
}

TEST(Cutter, JamOnTheWayRightBecomesACutJamAndTheCarriageGoesBack) {
  fwtest::TaskBench bench;
  Mechanics& mech = bench.board().mechanics();
  mech.BlockAt(Part::kCutter, 600);
  RunAtLeft(bench, [&] {
    EXPECT_EQ(SeqCutterCut(kCutterModeCut, 1, kSeqAbortDefault), -1);
    EXPECT_TRUE(ErrorSet(kCutJamRight));
    EXPECT_FALSE(ErrorSet(0x20C0));
    EXPECT_LE(mech.Position(Part::kCutter), 20);
    EXPECT_EQ(Side(), kCutterLeft);
  });
}

TEST(Cutter, BrakingPhaseCountsIntoTheTimeLimit) {
  fwtest::TaskBench bench;
  Mechanics& mech = bench.board().mechanics();
  RunAtLeft(bench, [&] {
    SettingByNumber(kSettingCutBrakeWait5Ms)->Set(20);  // 100 ms of braking
    struct Case {
      double speed;  // units per ms at full duty
      int32_t result;
    };
    // 980 units reached after about 310 ms, and after about 450 ms.
    for (const Case& c : {Case{4.0, 0}, Case{3.11, -1}}) {
      SCOPED_TRACE(c.speed);
      mech.SetPosition(Part::kCutter, 0);
      g_cCutter.Reset();
      ASSERT_EQ(g_cCutter.Home(), 0);
      mech.SetSpeed(Part::kCutter, c.speed);
      EXPECT_EQ(g_cCutter.Cut(kCutterModeCut), c.result);
      EXPECT_EQ(ErrorSet(0x20C0), c.result != 0);
      EXPECT_EQ(Side(), c.result == 0 ? kCutterRight : kCutterUnknown);
    }
  });
}

TEST(Cutter, EndDriveStartsSixtyMsAfterTheArrival) {
  fwtest::TaskBench bench;
  auto& motors = bench.board().dc_motors();
  RunAtLeft(bench, [&] {
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    ASSERT_EQ(SeqCutterCut(kCutterModeCut, 1, kSeqAbortDefault), 0);
    // The arrival brakes; the end drive pushes on towards RIGHT at "Duty [%]".
    vcpu::Nanos arrived = 0, pushed = 0, stopped = 0;
    for (const auto& change : motors.History(Mechanics::kCutterMotor)) {
      if (change.time < start) continue;
      if (arrived == 0 && change.drive == Drive::kBrake) arrived = change.time;
      if (arrived != 0 && pushed == 0 && change.drive == Drive::kReverse) {
        pushed = change.time;
        EXPECT_EQ(change.duty_percent, 50u);
      }
      if (pushed != 0 && stopped == 0 && change.drive == Drive::kOff) stopped = change.time;
    }
    ASSERT_NE(stopped, 0);
    // "Wait [msec]" 50 x 1.2, after the side check and the sensor readings
    // that find the carriage away from where it started.
    EXPECT_GE(Ms(pushed - arrived), 60);
    EXPECT_LT(Ms(pushed - arrived), 75);
    // "RtoL [msec]", ended by a busy wait on the clock whose passes grow to
    // a few milliseconds of virtual time once it has spun a while.
    EXPECT_GE(Ms(stopped - pushed), 100);
    EXPECT_LT(Ms(stopped - pushed), 107);
  });
}

TEST(Cutter, HomingWithBothSensorsOnFindsNothing) {
  fwtest::TaskBench bench;
  Mechanics& mech = bench.board().mechanics();
  mech.SetFault(Sensor::kCutterLeft, Fault::kStuckOn);
  mech.SetFault(Sensor::kCutterRight, Fault::kStuckOn);
  ASSERT_TRUE(bench.Run([] {
    mechtest::PrepareMechanics();
    EXPECT_EQ(g_cCutter.Home(), -1);
    EXPECT_TRUE(ErrorSet(0x3000));
    EXPECT_EQ(Side(), kCutterUnknown);
    EXPECT_EQ(g_cCutter.Home(), -1);  // it looks again; a cut is not reported either
    EXPECT_EQ(g_cCutter.Cut(kCutterModeCut), -1);
  }));
}

TEST(Cutter, DestinationAlreadyReachedTraversesToTheOtherSide) {
  fwtest::TaskBench bench;
  Mechanics& mech = bench.board().mechanics();
  RunAtLeft(bench, [&] {
    mech.SetPosition(Part::kCutter, 1000);  // moved to RIGHT behind the cutter's back
    EXPECT_EQ(g_cCutter.Cut(kCutterModeCut), 0);
    EXPECT_EQ(Side(), kCutterLeft);
    EXPECT_LE(mech.Position(Part::kCutter), 20);
    uint32_t direction = 0;
    g_cCutter.GetLastCutDirection(&direction);
    EXPECT_EQ(direction, 1u);
  });
}

TEST(Cutter, StopMidTraverseLosesTheSide) {
  fwtest::TaskBench bench;
  RunAtLeft(bench, [&] {
    ASSERT_EQ(g_cCutter.StartCut(kCutterModeCut), 0);
    WaitMs(50);
    EXPECT_EQ(g_cCutter.Stop(), 0);
    EXPECT_EQ(Side(), kCutterUnknown);
    EXPECT_EQ(bench.board().dc_motors().drive(Mechanics::kCutterMotor), Drive::kOff);
    EXPECT_EQ(SeqCutterCut(kCutterModeHome, 0, kSeqAbortDefault), 0);  // a homing traverse finds it again
    EXPECT_NE(Side(), kCutterUnknown);
  });
}

}  // namespace

// The slitter blades, the slit pinch and the slit-waste counter of the model
// 5360 on the simulated carriages and roller: conversions, a move out with
// its count, travel, speed and overrun, the failures that block a guarded
// unit until restart, the rules for requests away from home, the pinch's
// arrival sequence, time-out latch and sensor checks, and the waste amounts
// with their trim-tray errors and status item.
#include <gtest/gtest.h>

#include "firmware/base/model.h"

#if !MODEL_5310
#include <cstdio>
#include <string>
#include <utility>

#include "firmware/core/counter.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slit_waste.h"
#include "firmware/model5360/slitter.h"
#include "platform/kernel/crt.h"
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

vcpu::Nanos Now() { return vcpu::TheCpu().Now(); }

// The left blade as a restart builds it: not homed, guarded, unblocked.
void RestartLeftBlade() {
  FwConstruct(g_cSlitterL, &g_ChopSlitterL, &g_SensorLeftSlitPosi, &g_LSlitEnc, SettingByNumber(kSettingLeftSlitOffset),
              0x2100u, 0x2120u, 0x2140u);
}

// Whether the motor was driven in either direction since `since`.
bool Driven(board::Board& b, int motor, vcpu::Nanos since = 0) {
  for (const auto& change : b.dc_motors().History(motor)) {
    if (change.time >= since && (change.drive == Drive::kForward || change.drive == Drive::kReverse)) return true;
  }
  return false;
}

// The last duties the motor was driven at in a direction since `since`.
uint32_t DutyDriven(board::Board& b, int motor, Drive drive, vcpu::Nanos since) {
  uint32_t duty = 0;
  for (const auto& change : b.dc_motors().History(motor)) {
    if (change.time >= since && change.drive == drive) duty = change.duty_percent;
  }
  return duty;
}

TEST(Slitter, ConvertsBetweenDotsAndEncoderCounts) {
  struct Case {
    uint32_t dots, counts;
  };
  const Case cases[] = {{300, 720}, {276, 662}, {0, 0}, {1, 2}, {1498, 3593}};
  for (const Case& c : cases) {
    EXPECT_EQ(CSlitter::DotsToSlits(c.dots), c.counts) << c.dots;
    EXPECT_EQ(CSlitter::SlitsToDots(c.counts), c.dots) << c.counts;
  }
  EXPECT_EQ(CSlitter::SlitsToDots(1), 0u);  // less than half a dot
}

TEST(Slitter, MoveOutCountsFromTheHomeSensorEdge) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    CSlitter& blade = g_cSlitterL;
    EXPECT_EQ(blade.GetState(), kSlitterError);  // not homed after a start
    ASSERT_EQ(blade.MoveHome(), 0);
    EXPECT_EQ(blade.GetState(), kSlitterHome);

    const vcpu::Nanos start = Now();
    ASSERT_EQ(blade.MoveToSlit(300), 0);
    const double ms = Ms(Now() - start);
    EXPECT_EQ(blade.GetState(), kSlitterAtSlit);
    EXPECT_EQ(blade.GetTravel(), 300u);
    EXPECT_EQ(blade.GetRemainingDots(), 0u);
    EXPECT_EQ(DutyDriven(b, Mechanics::kSlitterLeftMotor, Drive::kReverse, start), 50u);
    // 276 dots (300 less 24) are 662 counts, counted from where the home
    // sensor let go (a little over 20), plus the run-on after the brake.
    const double x = mech.Position(Part::kSlitterLeft);
    EXPECT_GE(x, 20 + 662 + 2);
    EXPECT_LE(x, 20 + 662 + 12);
    uint32_t count = 0;
    g_LSlitEnc.Read(&count);
    SSlitterMoveResult result{9, 9, 9};
    blade.GetMoveResult(&result);
    EXPECT_EQ(result.usCounts, count - 662);
    EXPECT_GE(result.usCounts, 4);
    EXPECT_EQ(result.ucDots, CSlitter::SlitsToDots(count - 662));
    EXPECT_EQ(result.ucZero, 0);
    blade.GetMoveResult(nullptr);
    // Speed in mm/s of 300 dots (301 dots an inch) in the time taken.
    EXPECT_NEAR(blade.GetMoveSpeeds().usHomeToSlit, 300 / (301 / 25.4) * 1000 / ms, 1);
    EXPECT_EQ(blade.GetMoveSpeeds().usSlitToHome, 0);

    ASSERT_EQ(blade.MoveHome(), 0);
    EXPECT_LE(mech.Position(Part::kSlitterLeft), 20);
    EXPECT_GT(blade.GetMoveSpeeds().usSlitToHome, 0);
    EXPECT_EQ(blade.GetTravel(), 300u);
    blade.GetMoveResult(&result);
    EXPECT_EQ(result.usCounts, 0);  // away from the slit position: zeros
    EXPECT_EQ(result.ucDots, 0);
    blade.ClearTravel();
    blade.ClearMoveSpeeds();
    EXPECT_EQ(blade.GetTravel(), 0u);
    EXPECT_EQ(blade.GetMoveSpeeds().usSlitToHome, 0);

    // A carriage pushed on by hand: the overrun in dots stops at 255.
    ASSERT_EQ(blade.MoveToSlit(300), 0);
    b.dc_motors().Turn(Mechanics::kSlitterLeftMotor, -1000);
    blade.GetMoveResult(&result);
    EXPECT_GE(result.usCounts, 1000);
    EXPECT_EQ(result.ucDots, 255);
  }));
}

TEST(Slitter, ThousandDotsInASecondAreEightyFourMillimetresASecond) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  // 20 counts to leave home and 2341 to count, in 1000 ms at half duty.
  bench.board().mechanics().SetSpeed(Part::kSlitterLeft, 2 * 2361 / 1000.0);
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(g_cSlitterL.MoveHome(), 0);
    const vcpu::Nanos start = Now();
    ASSERT_EQ(g_cSlitterL.MoveToSlit(1000), 0);
    EXPECT_NEAR(Ms(Now() - start), 1000, 5);
    EXPECT_EQ(g_cSlitterL.GetMoveSpeeds().usHomeToSlit, 84);
  }));
}

TEST(Slitter, GuardedFailuresRaiseTheirCodeAndBlockUntilRestart) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    struct Case {
      const char* name;
      double start_x;
      void (*fault)(Mechanics&);
      int32_t position;  // 0: home
      uint32_t code;
      double fails_after_ms;
    };
    const Case cases[] = {
        {"stuck at home", 0, [](Mechanics& m) { m.Block(Part::kSlitterLeft, true); }, 300, 0x2120, 3000},
        // Out of home at 20 counts, stopped at 300: 292 ms, then 1000 ms.
        {"stalled while counting", 0, [](Mechanics& m) { m.BlockAt(Part::kSlitterLeft, 300); }, 500, 0x2140,
         300 / 2.4 + 1000},
        {"dead home sensor", 500, [](Mechanics& m) { m.SetFault(Sensor::kSlitterLeftHome, Fault::kStuckOff); }, 0,
         0x2100, 6000},
    };
    for (const Case& c : cases) {
      for (uint8_t guard : {1, 0}) {
        SCOPED_TRACE(testing::Message() << c.name << (guard ? " guarded" : " unguarded"));
        RestartLeftBlade();
        mech.SetPosition(Part::kSlitterLeft, c.start_x);
        c.fault(mech);
        g_cSlitterL.SetGuard(guard);
        const vcpu::Nanos start = Now();
        g_cSlitterL.RequestMove(c.position != 0 ? kSlitterMoveSlit : kSlitterMoveHome, c.position);
        int32_t poll;
        while ((poll = g_cSlitterL.Poll()) == 1) {
        }
        EXPECT_EQ(poll, -1);
        EXPECT_NEAR(Ms(Now() - start), c.fails_after_ms, 20);
        EXPECT_EQ(b.dc_motors().drive(Mechanics::kSlitterLeftMotor), Drive::kBrake);
        EXPECT_EQ(g_cSlitterL.GetState(), kSlitterError);
        EXPECT_EQ(g_cSlitterL.Poll(), -1);  // and so it stays
        EXPECT_EQ(ErrorSet(c.code), guard == 1);

        mech.Block(Part::kSlitterLeft, false);
        mech.SetFault(Sensor::kSlitterLeftHome, Fault::kNone);
        // Guarded, every request is ignored now; unguarded, the unit homes.
        EXPECT_EQ(g_cSlitterL.MoveHome(), guard == 1 ? -1 : 0);
        g_cErrorStatus.ClearGroup(c.code);
      }
    }
    RestartLeftBlade();  // a restart lifts the block
    EXPECT_EQ(g_cSlitterL.MoveHome(), 0);
  }));
}

TEST(Slitter, RequestsAwayFromHomeAndBelowTheOffset) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    CSlitter& blade = g_cSlitterL;
    // Not homed and out: a slit move cannot know where it would arrive.
    mech.SetPosition(Part::kSlitterLeft, 500);
    vcpu::Nanos start = Now();
    EXPECT_EQ(blade.MoveToSlit(300), -1);
    EXPECT_EQ(blade.GetState(), kSlitterError);
    EXPECT_FALSE(Driven(b, Mechanics::kSlitterLeftMotor, start));
    EXPECT_FALSE(ErrorSet(0x2120) || ErrorSet(0x2140));
    // Believed home but out: the same.
    blade.SetState(kSlitterHome);
    EXPECT_EQ(blade.MoveToSlit(300), -1);
    EXPECT_DOUBLE_EQ(mech.Position(Part::kSlitterLeft), 500);

    // Position 24 is no dots past the offset: a home move.
    EXPECT_EQ(blade.MoveToSlit(24), 0);
    EXPECT_EQ(blade.GetState(), kSlitterHome);
    EXPECT_LE(mech.Position(Part::kSlitterLeft), 20);
    // With the offset setting the same holds a little further out.
    SettingByNumber(kSettingLeftSlitOffset)->Set(-10);
    EXPECT_EQ(blade.MoveToSlit(34), 0);
    EXPECT_EQ(blade.GetState(), kSlitterHome);
    SettingByNumber(kSettingLeftSlitOffset)->Set(10);
    ASSERT_EQ(blade.MoveToSlit(290), 0);  // 276 dots, as 300 without offset
    const double x = mech.Position(Part::kSlitterLeft);
    EXPECT_GE(x, 20 + 662 + 2);
    EXPECT_LE(x, 20 + 662 + 12);
    SettingByNumber(kSettingLeftSlitOffset)->Set(0);

    // At its slit position another slit request moves nothing.
    start = Now();
    EXPECT_EQ(blade.MoveToSlit(600), 0);
    EXPECT_EQ(blade.GetState(), kSlitterAtSlit);
    EXPECT_DOUBLE_EQ(mech.Position(Part::kSlitterLeft), x);
    EXPECT_EQ(blade.GetTravel(), 290u);
  }));
}

TEST(Slitter, DutyOverrideServesOneMove) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    CSlitter& blade = g_cSlitterL;
    ASSERT_EQ(blade.MoveHome(), 0);
    blade.SetDuty(150);
    vcpu::Nanos start = Now();
    ASSERT_EQ(blade.MoveToSlit(300), 0);
    EXPECT_EQ(DutyDriven(b, Mechanics::kSlitterLeftMotor, Drive::kReverse, start), 100u);  // capped
    start = Now();
    ASSERT_EQ(blade.MoveHome(), 0);
    EXPECT_EQ(DutyDriven(b, Mechanics::kSlitterLeftMotor, Drive::kForward, start), blade.GetDefaultDuty());
  }));
}

TEST(Slitter, ConversionTableOnTheConsole) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  ASSERT_TRUE(bench.Run([] { g_cSlitterL.DumpConversionTable(); }));
  const std::string text = fwtest::ConsoleText(bench.board());
  const size_t table = text.find("DIP: 1.477500\nFrom dots\tTo slits\n0\t0\n1\t2\n");
  ASSERT_NE(table, std::string::npos);
  EXPECT_NE(text.find("\n300\t720\n", table), std::string::npos);
  EXPECT_NE(text.find("\n1999\t4795\nFrom slits\tTo dots\n0\t0\n", table), std::string::npos);
  EXPECT_NE(text.find("\n720\t300\n", text.find("From slits")), std::string::npos);
  EXPECT_NE(text.find("\n4999\t2084\n", table), std::string::npos);
}

// ---- slit pinch ----

uint32_t PinchPosition() {
  uint32_t position = 9;
  g_cSlitPinch.GetPosition(&position);
  return position;
}

TEST(SlitPinch, MovesDownAndUpAndKeepsBothTimes) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    EXPECT_EQ(PinchPosition(), kSlitPinchUndefined);
    ASSERT_EQ(g_cSlitPinch.MoveUp(), 0);  // up by its sensors, without a move
    EXPECT_EQ(PinchPosition(), kSlitPinchUp);
    EXPECT_FALSE(Driven(b, Mechanics::kSlitPinchMotor));
    ASSERT_EQ(g_cSlitPinch.MoveDown(), 0);
    EXPECT_EQ(PinchPosition(), kSlitPinchDown);
    EXPECT_EQ(b.dc_motors().drive(Mechanics::kSlitPinchMotor), Drive::kBrake);
    EXPECT_GE(b.mechanics().Position(Part::kSlitPinch), 198);
    ASSERT_EQ(g_cSlitPinch.MoveUp(), 0);
    EXPECT_LE(b.mechanics().Position(Part::kSlitPinch), 2);
    const SSlitPinchTimes times = g_cSlitPinch.GetMoveTimes();
    EXPECT_NEAR(times.usDown, 200, 10);  // about 200 ms of travel at full duty
    EXPECT_NEAR(times.usUp, 200, 10);
    g_cSlitPinch.ClearMoveTimes();
    EXPECT_EQ(g_cSlitPinch.GetMoveTimes().usDown, 0);

    // A target that is neither moves nothing.
    EXPECT_EQ(g_cSlitPinch.StartMove(3), -1);
    EXPECT_EQ(b.dc_motors().drive(Mechanics::kSlitPinchMotor), Drive::kBrake);
    // Stopped short of the target, the position is undefined.
    ASSERT_EQ(g_cSlitPinch.StartMove(kSlitPinchDown), 0);
    EXPECT_EQ(b.dc_motors().drive(Mechanics::kSlitPinchMotor), Drive::kForward);
    EXPECT_EQ(g_cSlitPinch.Stop(), 0);
    EXPECT_EQ(b.dc_motors().drive(Mechanics::kSlitPinchMotor), Drive::kOff);  // coasts
    EXPECT_EQ(PinchPosition(), kSlitPinchUndefined);
  }));
}

TEST(SlitPinch, UndefinedPositionIsReadFromBothSensors) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    mech.SetPosition(Part::kSlitPinch, Mechanics::kSlitPinchTravel);
    EXPECT_EQ(g_cSlitPinch.StartMove(kSlitPinchDown), 0);  // down alone: known down
    EXPECT_EQ(PinchPosition(), kSlitPinchDown);
    EXPECT_FALSE(Driven(b, Mechanics::kSlitPinchMotor));

    for (uint32_t target : {kSlitPinchUp, kSlitPinchDown}) {
      SCOPED_TRACE(target);
      FwConstruct(g_cSlitPinch);  // a restart: undefined, no latch
      mech.SetFault(Sensor::kSlitPinchUp, Fault::kStuckOn);
      mech.SetFault(Sensor::kSlitPinchDown, Fault::kStuckOn);
      EXPECT_EQ(g_cSlitPinch.StartMove(target), -1);
      EXPECT_TRUE(ErrorSet(0x3060));
      EXPECT_EQ(PinchPosition(), kSlitPinchUndefined);
      // Latched: the sensors mended, still nothing starts.
      mech.SetFault(Sensor::kSlitPinchUp, Fault::kNone);
      mech.SetFault(Sensor::kSlitPinchDown, Fault::kNone);
      EXPECT_EQ(g_cSlitPinch.StartMove(kSlitPinchUp), -1);
      uint32_t done = 0;
      EXPECT_EQ(g_cSlitPinch.PollMove(&done), -1);
      EXPECT_EQ(done, 1u);
      g_cErrorStatus.ClearGroup(0x3060);
    }
    EXPECT_FALSE(Driven(b, Mechanics::kSlitPinchMotor));
  }));
}

TEST(SlitPinch, UnconfirmedMoveFailsAtThreeSecondsAndLatches) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    struct Case {
      const char* name;
      uint32_t from, target;
      Sensor sensor;  // stuck on, or none
      bool block;
      uint32_t code;
    };
    const Case cases[] = {
        {"blocked going up", kSlitPinchDown, kSlitPinchUp, Sensor::kCount, true, 0x2300},
        {"blocked going down", kSlitPinchUp, kSlitPinchDown, Sensor::kCount, true, 0x2320},
        // The destination's sensor must first be seen off.
        {"down sensor stuck on", kSlitPinchUp, kSlitPinchDown, Sensor::kSlitPinchDown, false, 0x2320},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      FwConstruct(g_cSlitPinch);
      mech.SetPosition(Part::kSlitPinch, c.from == kSlitPinchUp ? 0 : Mechanics::kSlitPinchTravel);
      ASSERT_EQ(g_cSlitPinch.StartMove(c.from), 0);
      mech.Block(Part::kSlitPinch, c.block);
      if (c.sensor != Sensor::kCount) mech.SetFault(c.sensor, Fault::kStuckOn);
      const vcpu::Nanos start = Now();
      EXPECT_EQ(c.target == kSlitPinchUp ? g_cSlitPinch.MoveUp() : g_cSlitPinch.MoveDown(), -1);
      EXPECT_NEAR(Ms(Now() - start), 3000, 15);
      EXPECT_TRUE(ErrorSet(c.code));
      EXPECT_EQ(b.dc_motors().drive(Mechanics::kSlitPinchMotor), Drive::kOff);
      EXPECT_EQ(PinchPosition(), kSlitPinchUndefined);
      mech.Block(Part::kSlitPinch, false);
      mech.SetFault(Sensor::kSlitPinchDown, Fault::kNone);
      EXPECT_EQ(g_cSlitPinch.StartMove(kSlitPinchUp), -1);  // until the printer restarts
      EXPECT_EQ(b.dc_motors().drive(Mechanics::kSlitPinchMotor), Drive::kOff);
      g_cErrorStatus.ClearGroup(c.code);
    }
  }));
}

// ---- slit waste ----

CCounter& WasteInteger() { return *CounterByNumber(kCounterWasteInteger); }
CCounter& WasteDecimal() { return *CounterByNumber(kCounterWasteDecimal); }

TEST(SlitWaste, FullAtTheThresholdWithTheCodeOfThePrinterState) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  ASSERT_TRUE(bench.Run([] {
    WasteInteger().Set(374);
    WasteDecimal().Set(1);
    EXPECT_EQ(g_cSlitWaste.GetUnits(), 375);
    InitStatusItems();
    EXPECT_EQ(GetStatusItem(kStatusItemSlitWaste), 375u);
    struct Case {
      int32_t check;
      uint32_t status;
      uint8_t full;
      uint32_t code;  // 0: none
    };
    const Case cases[] = {
        {0, 0x31, 0, 0},      {0, 0x61, 0, 0},  // the check off: never
        {1, 0x31, 1, 0x8401}, {1, 0x61, 1, 0x8400}, {1, 0x70, 1, 0x8400}, {1, 0x00, 1, 0x8401},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.check << " " << std::hex << c.status);
      SettingByNumber(kSettingWasteCheck)->Set(c.check);
      SetStatusItem(kStatusItemPrinterStatus, c.status, 0);
      uint8_t full = 9;
      g_cSlitWaste.CheckFull(&full);
      g_cSlitWaste.CheckFull(nullptr);
      EXPECT_EQ(full, c.full);
      EXPECT_EQ(ErrorSet(0x8400), c.code == 0x8400);
      EXPECT_EQ(ErrorSet(0x8401), c.code == 0x8401);
      g_cSlitWaste.ClearErrors();
      EXPECT_FALSE(ErrorSet(0x8400) || ErrorSet(0x8401));
    }
    // One below the threshold is not full.
    WasteDecimal().Set(0);
    uint8_t full = 9;
    g_cSlitWaste.CheckFull(&full);
    EXPECT_EQ(full, 0);

    g_cSlitWaste.RaiseFull();
    g_cSlitWaste.Clear();
    uint32_t integer_part = 9, hundredths = 9;
    g_cSlitWaste.GetCounters(&integer_part, &hundredths);
    EXPECT_EQ(integer_part, 0u);
    EXPECT_EQ(hundredths, 0u);
    EXPECT_FALSE(ErrorSet(0x8400) || ErrorSet(0x8401));
    EXPECT_TRUE(g_cSlitWaste.IsWasteCounter(&WasteInteger()));
    EXPECT_TRUE(g_cSlitWaste.IsWasteCounter(&WasteDecimal()));
    EXPECT_FALSE(g_cSlitWaste.IsWasteCounter(CounterByNumber(kCounterSlitPinch)));
  }));
}

TEST(SlitWaste, CutsAddWhileTheLeftBladeIsOut) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  ASSERT_TRUE(bench.Run([] {
    mechtest::PrepareMechanics();
    struct Case {
      uint32_t blade_state;
      int32_t units, hundredths;
      uint16_t lines;
      uint32_t integer_before, hundredths_before;
      uint32_t integer_after, hundredths_after;
    };
    const Case cases[] = {
        {kSlitterAtSlit, 1, 50, 1241, 0, 0, 3, 0},   // twice 1.50 carries a unit
        {kSlitterAtSlit, 1, 50, 1240, 0, 0, 1, 50},  // at the limit: once
        {kSlitterAtSlit, 1, 50, 1240, 7, 60, 9, 10},
        {kSlitterAtSlit, 0, 250, 100, 0, 0, 0, 50},  // hundredths taken modulo 100
        {kSlitterHome, 1, 50, 1241, 5, 5, 5, 5},     // the blade home: nothing
        {kSlitterError, 1, 0, 100, 5, 5, 5, 5},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.units << "." << c.hundredths << " x " << c.lines);
      g_cSlitterL.SetState(c.blade_state);
      WasteInteger().Set(c.integer_before);
      WasteDecimal().Set(c.hundredths_before);
      g_cSlitWaste.SetCut(c.units, c.hundredths);
      g_cSlitWaste.SetCutLength(c.lines);
      g_cSlitWaste.AddCut();
      uint32_t integer_part = 0, hundredths = 0;
      g_cSlitWaste.GetCounters(&integer_part, &hundredths);
      EXPECT_EQ(integer_part, c.integer_after);
      EXPECT_EQ(hundredths, c.hundredths_after);
    }
    // Reset: one unit a cut, no length.
    g_cSlitterL.SetState(kSlitterAtSlit);
    WasteInteger().Set(0);
    WasteDecimal().Set(0);
    g_cSlitWaste.ResetCut();
    g_cSlitWaste.AddCut();
    EXPECT_EQ(g_cSlitWaste.GetUnits(), 1);
    RefreshStatusCounters();
    EXPECT_EQ(GetStatusItem(kStatusItemSlitWaste), 1u);
  }));
}

}  // namespace
#endif

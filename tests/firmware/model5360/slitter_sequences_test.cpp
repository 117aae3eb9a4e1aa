// The slitter sequences of the model 5360 on the simulated carriages, roller
// and steppers: the host's slit positions as blade targets, the guard
// decision, moves with the guards on and blades that meet with them off,
// the right blade's sweep and its failures, homing and the 5-inch parking
// place, the slit-pinch moves and their counter, the second feed stepper
// that slows down with the paper feed, host requests held back while blades
// move, and easing failed blades off.
#include <gtest/gtest.h>

#include "firmware/base/model.h"

#if !MODEL_5310
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "firmware/core/counter.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_sequences.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/sequence/log_reader.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::Mechanics;
using fwtest::ErrorSet;
using fwtest::SetPrinterSerial;
using mechtest::Dots;
using mechtest::Ms;
using mechtest::PrepareSlitters;
using Part = Mechanics::Part;
using Drive = board::DcMotors::Drive;

uint32_t SPinchCount() { return fwtest::CounterValue(kCounterSlitPinch); }

TEST(SlitterTargets, HostPositionsGoToTheBladesFromTheirOwnEdges) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  ASSERT_TRUE(bench.Run([] {
    struct Case {
      int32_t width;
      uint16_t a, b, hint;
      int32_t side;
      int32_t left, right;  // targets
    };
    const Case cases[] = {
        {1844, 922, 0, 0, 0, 922, 0},  // at half the width: the left blade
        {1844, 922, 0, 1, 0, 0, 922},  // unless the hint says right
        {1844, 923, 0, 0, 0, 0, 921},      {1844, 923, 0, 2, 0, 923, 0},
        {1844, 0, 922, 0, 0, 922, 0},      {1844, 0, 923, 2, 0, 923, 0},
        {1844, 0, 300, 1, 0, 0, 1522},      // 1544 from the right edge: no farther than the sweep's end
        {1844, 1500, 300, 0, 0, 300, 344},  // both: the smaller one left
        {1844, 1844, 0, 1, 0, 0, 0},        // a right slit at the paper edge: the margin
        {1548, 0, 1548, 1, 0, 0, 148},     {1548, 400, 0, 0, 0, 548, 0},
        {1844, 10, 0, 2, -38, 0, 0},  // a negative "Side" clamps at 0
        {1844, 0, 1800, 1, -38, 0, 82},    {1844, 0, 1830, 1, 38, 0, 0},
        {1844, 1700, 0, 2, 0, 1522, 0},    {1844, 0, 0, 2, 5, 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << ": " << c.a << " " << c.b << " hint " << c.hint << " side "
                                      << c.side);
      SettingByNumber(kSettingSide)->Set(c.side);
      const SlitterCommandFromHost command{c.a, c.b, c.hint, 0, 0, 0};
      int32_t left = -1, right = -1;
      ComputeSlitterTargets(&left, &right, c.width, command);
      EXPECT_EQ(left, c.left);
      EXPECT_EQ(right, c.right);
      EXPECT_EQ(NeedsLeftSlit(c.width, command), c.left > 0);
      EXPECT_EQ(NeedsRightSlit(c.width, command), c.right > 0);
    }
    SettingByNumber(kSettingSide)->Set(0);
    const SlitterCommandFromHost command{1500, 300, 0, 1, 2, 3};
    EXPECT_EQ(GetFirstSlitPosition(1844, command), 300);
    SlitterCommandFromHost other = command;
    EXPECT_TRUE(command == other);
    other.ucByte2 = 4;
    EXPECT_TRUE(command != other);
  }));
}

TEST(SlitterTargets, GuardsGoOffForBladesCloserThan351Dots) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  ASSERT_TRUE(bench.Run([] {
    struct Case {
      uint32_t move_left;
      int32_t left;
      uint32_t move_right;
      int32_t right;
      bool off;
    };
    const Case cases[] = {
        {1, 800, 1, 700, true},   {1, 800, 1, 693, false},   {1, 800, 1, 694, true},
        {0, 1600, 1, 1522, true},  // a blade that stays counts as home
        {1, 1500, 0, 9999, true}, {1, 1493, 0, 9999, false}, {0, 0, 0, 0, false},
    };
    for (const char* serial : {"Y0000001", "00000000"}) {
      SetPrinterSerial(serial);
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << serial << ": " << c.left << " " << c.right);
        EXPECT_EQ(SlitterGuardOffNeeded(c.move_left, c.left, c.move_right, c.right),
                  c.off && std::strncmp(serial, "00000000", 8) != 0);
      }
    }
  }));
}

TEST(SlitterMoves, BothBladesToTheirTargetsAndHome) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  Mechanics& mech = bench.board().mechanics();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    ASSERT_EQ(SeqMoveSlitters(1, 1, 300, 400, kSeqAbortDefault), 0);
    EXPECT_EQ(g_cSlitterL.GetState(), kSlitterAtSlit);
    EXPECT_EQ(g_cSlitterR.GetState(), kSlitterAtSlit);
    // Each blade is short of its target by the 24-dot offset, less where
    // its home sensor let go.
    EXPECT_NEAR(Dots(mech, Part::kSlitterLeft), 300 - 24 + 10, 4);
    EXPECT_NEAR(Dots(mech, Part::kSlitterRight), 400 - 24 + 10, 4);
    ASSERT_EQ(SeqSlittersToHome(kSeqAbortDefault), 0);
    EXPECT_LE(mech.Position(Part::kSlitterLeft), 20);
    EXPECT_LE(mech.Position(Part::kSlitterRight), 20);
    EXPECT_EQ(g_cSlitterL.GetState(), kSlitterHome);
    EXPECT_EQ(g_cSlitterR.GetState(), kSlitterHome);
  }));
}

// The blades restarted: not homed, guarded, unblocked.
void RestartBlades() {
  FwConstruct(g_cSlitterL, &g_ChopSlitterL, &g_SensorLeftSlitPosi, &g_LSlitEnc, SettingByNumber(kSettingLeftSlitOffset),
              0x2100u, 0x2120u, 0x2140u);
  FwConstruct(g_cSlitterR, &g_ChopSlitterR, &g_SensorRightSlitPosi, &g_RSlitEnc,
              SettingByNumber(kSettingRightSlitOffset), 0x2200u, 0x2220u, 0x2240u);
}

// Blades closer than 351 dots move with their guards off. When they touch,
// the first to stall ends the move: near their targets it is taken as done
// (recorded only), far short it is the blade's failure, by where it stopped.
TEST(SlitterMoves, BladesThatMeetWithTheirGuardsOff) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  Mechanics& mech = bench.board().mechanics();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    logreader::Open();
    struct Case {
      const char* name;
      int32_t left, right;
      bool left_stuck_at_home;
      int32_t result;
      uint32_t left_code, right_code;  // for a failed blade
      uint32_t arg, flag;
    };
    const Case cases[] = {
        {"met near the targets", 800, 800, false, 0, 0x2400, 0x2500, 1, 1},
        {"met far short", 900, 900, false, -1, 0x2141, 0x2241, 0, 0},
        {"left stuck at home", 800, 800, true, -1, 0x2121, 0x2221, 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      logreader::Mark();
      mech.Block(Part::kSlitterLeft, c.left_stuck_at_home);
      EXPECT_EQ(SeqMoveSlitters(1, 1, c.left, c.right, kSeqAbortDefault), c.result);
      const bool left_failed =
          c.result == 0 ? logreader::Logged(c.left_code, 1, 1) : g_cSlitterL.GetState() == kSlitterError;
      const bool right_failed =
          c.result == 0 ? logreader::Logged(c.right_code, 1, 1) : g_cSlitterR.GetState() == kSlitterError;
      EXPECT_TRUE(left_failed || right_failed);
      EXPECT_EQ(logreader::Logged(c.left_code, c.arg, c.flag), left_failed);
      EXPECT_EQ(logreader::Logged(c.right_code, c.arg, c.flag), right_failed);
      EXPECT_EQ(ErrorSet(c.left_code), c.flag == 0 && left_failed);
      EXPECT_EQ(ErrorSet(c.right_code), c.flag == 0 && right_failed);
      // The guards were off: no blade raised its own code.
      for (uint32_t code : {0x2120u, 0x2140u, 0x2220u, 0x2240u}) EXPECT_FALSE(ErrorSet(code)) << std::hex << code;
      if (c.result == 0) {
        EXPECT_EQ(g_cSlitterL.GetState(), kSlitterAtSlit);
        EXPECT_EQ(g_cSlitterR.GetState(), kSlitterAtSlit);
        // They stand the contact gap apart.
        EXPECT_NEAR(Dots(mech, Part::kSlitterLeft) + Dots(mech, Part::kSlitterRight),
                    Mechanics::kRailDots - Mechanics::kDefaultContactGap, 1);
      } else {
        RestartBlades();  // the blade that had not failed was stopped mid-move
      }
      mech.Block(Part::kSlitterLeft, false);
      for (uint32_t code : {c.left_code, c.right_code}) g_cErrorStatus.ClearGroup(code);
      ASSERT_EQ(SeqSlittersToHome(kSeqAbortDefault), 0);
    }
  }));
}

TEST(SlitterMoves, GuardedFailureStopsEverything) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    b.mechanics().Block(Part::kSlitterRight, true);
    g_StpFeed.SetPower(1);
    const SlitterCommandFromHost command{300, 1500, 0, 0, 0, 0};
    EXPECT_EQ(MoveSlittersForCommand(1844, command, kSeqAbortDefault), -1);
    EXPECT_TRUE(ErrorSet(0x2220));
    EXPECT_FALSE(b.steppers().Powered());  // stopped all
    EXPECT_EQ(b.dc_motors().drive(Mechanics::kSlitterRightMotor), Drive::kBrake);
  }));
}

TEST(SlitterSweep, RightBladeOutToTheEndAndBack) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  double farthest = 0;
  b.dc_motors().OnMove(Mechanics::kSlitterRightMotor, [&](double, double to) { farthest = std::max(farthest, -to); });
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    SettingByNumber(kSettingSweepDuty)->Set(70);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    farthest = 0;
    ASSERT_EQ(SeqMoveRightSlitterToMax(kSeqAbortDefault), 0);
    // 1522 dots less the offset, counted from the home sensor's edge.
    EXPECT_GE(farthest, 20 + CSlitter::DotsToSlits(1522 - 24));
    EXPECT_LE(farthest, 20 + CSlitter::DotsToSlits(1522 - 24) + 25);  // at 70 %: run-on, and reads that take time
    EXPECT_LE(mech.Position(Part::kSlitterRight), 20);
    EXPECT_EQ(g_cSlitterR.GetState(), kSlitterHome);
    uint32_t out_duty = 0;
    for (const auto& change : b.dc_motors().History(Mechanics::kSlitterRightMotor)) {
      if (change.time >= start && change.drive == Drive::kReverse) out_duty = change.duty_percent;
    }
    EXPECT_EQ(out_duty, 70u);
    // Not the sweep's: the left blade stayed home.
    EXPECT_LE(mech.Position(Part::kSlitterLeft), 20);
  }));
}

TEST(SlitterSweep, FailuresOutAndHome) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    logreader::Open();
    struct Case {
      const char* name;
      std::function<void()> fault;
      int32_t result;
      uint32_t code;    // raised and kept
      uint32_t record;  // recorded only
    };
    const Case cases[] = {
        // The left blade, believed home, stands just out: the right one
        // touches it a few dots short of the end and goes home.
        {"met near the end",
         [&] {
           mech.SetPosition(Part::kSlitterLeft, 100);
           g_cSlitterL.SetState(kSlitterHome);
         },
         0, 0, 0x2501},
        {"stalled on the way out", [&] { mech.BlockAt(Part::kSlitterRight, 2000); }, -1, 0x5FE0, 0},
        // Out at 50 % in about 1.5 s, blocked on the way back.
        {"stalled on the way home",
         [&] { vcpu::TheCpu().ScheduleIn(2500 * vcpu::kMilli, [&] { mech.Block(Part::kSlitterRight, true); }); }, -1,
         0x5FA1, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      logreader::Mark();
      c.fault();
      EXPECT_EQ(SeqMoveRightSlitterToMax(kSeqAbortDefault), c.result);
      for (uint32_t code : {0x5FE0u, 0x5FA1u}) EXPECT_EQ(ErrorSet(code), code == c.code) << std::hex << code;
      for (uint32_t code : {0x2200u, 0x2220u, 0x2240u}) EXPECT_FALSE(ErrorSet(code)) << std::hex << code;
      if (c.record != 0) {
        EXPECT_TRUE(logreader::Logged(c.record, 1, 1));
      }
      if (c.result == 0) {
        EXPECT_LE(mech.Position(Part::kSlitterRight), 20);
      }
      mech.Block(Part::kSlitterRight, false);
      mech.SetPosition(Part::kSlitterLeft, 0);
      g_cErrorStatus.ClearGroup(c.code);
      ASSERT_EQ(SeqSlittersToHome(kSeqAbortDefault), 0);  // the sweep's guard was off: not blocked
    }
  }));
}

TEST(SlitterMoves, FiveInchModeParksTheBladesAsHome) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    EXPECT_EQ(SlittersToHomeIfFiveInch(kSeqAbortDefault), 0);  // 6-inch: nothing to do
    SetPrinterSerial("Z0000001");
    ASSERT_EQ(SeqSlittersToHome(kSeqAbortDefault), 0);
    for (Part part : {Part::kSlitterLeft, Part::kSlitterRight}) EXPECT_NEAR(Dots(mech, part), 106 - 24 + 10, 4);
    EXPECT_EQ(g_cSlitterL.GetState(), kSlitterHome);
    EXPECT_EQ(g_cSlitterR.GetState(), kSlitterHome);
    ASSERT_EQ(SlittersToHomeIfFiveInch(kSeqAbortDefault), 0);
    EXPECT_LE(mech.Position(Part::kSlitterLeft), 20);
    EXPECT_LE(mech.Position(Part::kSlitterRight), 20);

    // During a mechanism action a blade not home is first eased toward home.
    ASSERT_EQ(SeqMoveSlitters(1, 0, 300, 0, kSeqAbortDefault), 0);
    SetStatusItem(kStatusItemPrinterStatus, 0x36, 0);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    ASSERT_EQ(SeqSlittersToHome(kSeqAbortDefault), 0);
    const auto& history = b.dc_motors().History(Mechanics::kSlitterLeftMotor);
    std::vector<Drive> drives;
    for (const auto& change : history) {
      if (change.time >= start && (drives.empty() || drives.back() != change.drive)) drives.push_back(change.drive);
    }
    ASSERT_GE(drives.size(), 3u);
    EXPECT_EQ(drives[0], Drive::kForward);
    EXPECT_EQ(drives[1], Drive::kBrake);
    EXPECT_TRUE(b.dc_motors().History(Mechanics::kSlitterRightMotor).back().time < start ||
                b.dc_motors().History(Mechanics::kSlitterRightMotor).back().drive != Drive::kForward);
    SetStatusItem(kStatusItemPrinterStatus, 0, 0);
  }));
}

TEST(SlitPinchMoves, OnlyUpToDownCountsAndStopAllAndHomeLifts) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  Mechanics& mech = bench.board().mechanics();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    struct Case {
      uint32_t target;
      uint32_t counted;
    };
    const Case cases[] = {
        {kSlitPinchUp, 0}, {kSlitPinchDown, 1}, {kSlitPinchDown, 0}, {kSlitPinchUp, 0}, {kSlitPinchDown, 1}};
    for (const Case& c : cases) {
      const uint32_t before = SPinchCount();
      ASSERT_EQ(SeqMoveSlitPinch(c.target, kSeqAbortDefault), 0);
      EXPECT_EQ(SPinchCount() - before, c.counted) << c.target;
    }
    EXPECT_GE(mech.Position(Part::kSlitPinch), 198);
    mech.SetPosition(Part::kCam, 300);
    EXPECT_EQ(StopAllAndHome(), 0);
    EXPECT_LE(mech.Position(Part::kSlitPinch), 2);
    EXPECT_LT(mech.Position(Part::kCam), 60);
    uint32_t position = 0;
    g_cSlitPinch.GetPosition(&position);
    EXPECT_EQ(position, kSlitPinchUp);

    mech.Block(Part::kSlitPinch, true);
    EXPECT_EQ(SeqMoveSlitPinch(kSlitPinchDown, kSeqAbortDefault), -1);
    EXPECT_TRUE(ErrorSet(0x2320));
  }));
}

TEST(SecondFeedStepper, RampByThePinchAndSlowsDownWithThePaperFeed) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    BspIrqEnable(5);  // GP7[11]: the slitter stepper's ticks
    g_StpSlitter.ResetDriver();
    g_cRampSlittingSlitter.SetTimerValues(890, 6400, 150);
    g_cRampPaperGuideSlitter.SetTimerValues(890, 8000, 250);
    g_cRampEjectSlitter.SetTimerValues(890, 8000, 149);
    const auto count = [](CRampTable& ramp) {
      uint32_t n = 0;
      ramp.GetCount(&n);
      return n;
    };
    ASSERT_EQ(SeqMoveSlitPinch(kSlitPinchUp, 0), 0);
    EXPECT_EQ(GetSecondStepperRampCount(), count(g_cRampPaperGuideSlitter));
    SetSecondStepperFastRamp();
    EXPECT_EQ(GetSecondStepperRampCount(), count(g_cRampPaperGuideSlitter));
    ASSERT_EQ(SeqMoveSlitPinch(kSlitPinchDown, 0), 0);
    EXPECT_EQ(GetSecondStepperRampCount(), count(g_cRampEjectSlitter));

    // The paper feed accelerates, runs and decelerates; the second stepper
    // follows it down and runs on at its start rate until stopped.
    b.paper_path().SetLeadingEdge(66000);
    ASSERT_EQ(StartSecondFeedStepper(), 0);
    EXPECT_TRUE(b.steppers().Running(1));
    ASSERT_EQ(SeqFeedLines(2000, 1, 5, 0), 0);
    uint32_t state = 0, index = 99;
    g_StpSlitter.GetState(&state);
    g_StpSlitter.GetRampIndex(&index);
    EXPECT_EQ(state, kStpConstant);
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(b.steppers().Running(1));
    EXPECT_GT(b.steppers().PulsesSinceStart(1), 1000u);
    ASSERT_EQ(StopSecondFeedStepper(), 0);
    EXPECT_FALSE(b.steppers().Running(1));
    uint32_t hold = 0;
    g_StpSlitter.GetHold(&hold);
    EXPECT_EQ(hold, 1u);
    EXPECT_EQ(GetSecondStepperRampCount(), count(g_cRampSlittingSlitter));  // the fast request is spent

    // Without the running flag the feed's deceleration leaves it alone.
    ASSERT_EQ(StartSecondFeedStepper(), 0);
    ClearSecondStepperRunning();
    ASSERT_EQ(SeqFeedLines(2000, 1, 5, 0), 0);
    g_StpSlitter.GetState(&state);
    EXPECT_NE(state, kStpConstant);
    MarkSecondStepperRunning();
    StopSecondFeedStepper();
  }));
}

TEST(SlitterMoves, HostRequestsWaitWhileTheBladesMove) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  ASSERT_TRUE(bench.Run([] {
    PrepareSlitters();
    InitHostMailboxes();
    InitHostChannel();
    InitUsbCommandLayer();
    const uint8_t payload[2] = {0, 0};
    StageAppRequest(sizeof payload, kMailboxCodeGetEepromMaintenance, payload);
    ExpectAppAnswer(kMailboxCodeGetEepromMaintenance, 10000);
    SetReplyResult(kReplyClassDone);
    PollAppMailbox();
    uint16_t present = 0;
    ReadMailboxWord(kMailboxToApp, 0, &present);
    ASSERT_EQ(present, kMailboxPresent);

    StartSlittersForCommand(1844, SlitterCommandFromHost{300, 1500, 0, 0, 0, 0});
    constexpr uint32_t kMask = kSeqAbortSlitter | kSeqAbortHostPump;
    for (;;) {
      ASSERT_EQ(SeqWaitMs(1, kMask), 0);
      ReadMailboxWord(kMailboxToApp, 0, &present);
      if (g_cSlitterL.GetState() != kSlitterMoving && g_cSlitterR.GetState() != kSlitterMoving) break;
      ASSERT_EQ(present, kMailboxPresent);  // untouched while the blades move
    }
    EXPECT_EQ(g_cSlitterL.GetState(), kSlitterAtSlit);
    EXPECT_EQ(g_cSlitterR.GetState(), kSlitterAtSlit);
    EXPECT_EQ(present, 0);
  }));
}

TEST(SlitterMoves, FailedBladesAreEasedOff) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    struct Case {
      const char* name;
      uint32_t from;  // the state the failed move started in
      Drive eased;
    };
    const Case cases[] = {{"failed leaving home", kSlitterHome, Drive::kReverse},
                          {"failed going home", kSlitterAtSlit, Drive::kForward}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      g_cSlitterL.SetGuard(0);
      if (c.from == kSlitterAtSlit) {
        ASSERT_EQ(g_cSlitterL.MoveToSlit(300), 0);
      }
      mech.Block(Part::kSlitterLeft, true);
      EXPECT_EQ(c.from == kSlitterAtSlit ? g_cSlitterL.MoveHome() : g_cSlitterL.MoveToSlit(300), -1);
      ASSERT_EQ(g_cSlitterL.GetPreviousState(), c.from);
      mech.Block(Part::kSlitterLeft, false);
      const vcpu::Nanos start = vcpu::TheCpu().Now();  // the failure's brake came at this moment
      SettleSlitters();
      std::vector<std::pair<Drive, double>> drives;
      for (const auto& change : b.dc_motors().History(Mechanics::kSlitterLeftMotor)) {
        if (change.time > start) drives.emplace_back(change.drive, Ms(change.time - start));
      }
      ASSERT_EQ(drives.size(), 2u);
      EXPECT_EQ(drives[0].first, c.eased);
      EXPECT_EQ(drives[1].first, Drive::kBrake);
      EXPECT_NEAR(drives[1].second - drives[0].second, 100, 2);
      EXPECT_TRUE(b.dc_motors().History(Mechanics::kSlitterRightMotor).back().time < start);  // home: left alone
      g_cSlitterL.SetGuard(1);
      ASSERT_EQ(g_cSlitterL.MoveHome(), 0);
    }
  }));
}

}  // namespace
#endif

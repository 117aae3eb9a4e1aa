// The head/pinch mechanism and its step machine on the simulated cam: every
// transition of the profile table at slow, nominal and fast cams, the run-on
// past the edge, the duty steps of a slow cam, the stall that latches, the
// raised duty of a late stage, host requests held back during a move, and
// the service screen; the move with the head voltage ramped alongside.
#include "firmware/mechanism/hproll.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/thv_cnt.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/mechanism/head_bench.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::Mechanics;
using fwtest::ErrorSet;
using mechtest::Ms;
using Part = Mechanics::Part;
using Drive = board::DcMotors::Drive;

struct Region {
  double from, to;
};
// Where the cam stands at each position.
constexpr Region kRegions[] = {{0, 60}, {100, 155}, {240, 330}, {400, 430}, {450, 720.1}};

int32_t HProllPosition() {
  int32_t position = 0;
  g_cHProll.GetPosition(&position);
  return position;
}

uint32_t TransitionSlot(int32_t from, int32_t to) {
  return static_cast<uint32_t>(from * 4 + (to > from ? to - 1 : to));
}

class HProllTransitions : public ::testing::TestWithParam<double> {};

TEST_P(HProllTransitions, EveryTransitionArrivesAndKeepsItsTime) {
  fwtest::TaskBench bench;
  Mechanics& mech = bench.board().mechanics();
  mech.SetSpeed(Part::kCam, GetParam());
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(SeqMoveHProll(0, 0), 0);  // found at Home by its sensors
    // Every ordered pair once.
    const int32_t tour[] = {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 1, 3, 1, 4, 2, 3, 2, 4, 3, 4, 0};
    uint16_t times[20] = {};
    for (size_t i = 1; i < sizeof tour / sizeof tour[0]; ++i) {
      const int32_t from = tour[i - 1], to = tour[i];
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      ASSERT_EQ(SeqMoveHProll(static_cast<uint32_t>(to), 0), 0);
      EXPECT_EQ(HProllPosition(), to);
      const double x = mech.Position(Part::kCam);
      EXPECT_GE(x, kRegions[to].from);
      EXPECT_LT(x, kRegions[to].to);
      uint32_t ms = 0;
      g_cHProll.GetLastMoveTime(&ms);
      EXPECT_GT(ms, 0u);
      EXPECT_LT(ms, 2000u);
      times[TransitionSlot(from, to)] = static_cast<uint16_t>(ms);
    }
    const SHProllTransitionTimes kept = g_cHProll.GetTransitionTimes();
    for (uint32_t slot = 0; slot < 20; ++slot) {
      EXPECT_NE(kept.ausMs[slot], 0) << slot;
      EXPECT_NEAR(kept.ausMs[slot], times[slot], 1) << slot;  // the time as it stood before the last poll
    }
    for (uint32_t code = 0x2000; code <= 0x2080; code += 0x20) EXPECT_FALSE(ErrorSet(code)) << code;
    g_cHProll.ClearTransitionTimes();
    EXPECT_EQ(g_cHProll.GetTransitionTimes().ausMs[7], 0);
  }));
}

INSTANTIATE_TEST_SUITE_P(CamSpeeds, HProllTransitions, ::testing::Values(0.7, 1.0, 1.3),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return "CountsPerMs" + std::to_string(static_cast<int>(info.param * 10)) + "Tenths";
                         });

TEST(HProll, HomeToPos1RunsFortyCountsPastTheEdge) {
  fwtest::TaskBench bench;
  Mechanics& mech = bench.board().mechanics();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(SeqMoveHProll(0, 0), 0);
    ASSERT_EQ(SeqMoveHProll(1, 0), 0);
    // The right sensor's edge is at 100: 40 counts of run-on after the
    // readings that confirmed it.
    EXPECT_GE(mech.Position(Part::kCam), 100 + 40);
    EXPECT_LE(mech.Position(Part::kCam), 100 + 40 + 6);
  }));
}

TEST(HProll, SlowCamGetsMoreDutyAndIsOnlyRecorded) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  b.mechanics().SetSpeed(Part::kCam, 0.08);
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(SeqMoveHProll(0, 0), 0);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    ASSERT_EQ(SeqMoveHProll(1, 0), 0);
    EXPECT_GT(Ms(vcpu::TheCpu().Now() - start), 2000);
    EXPECT_EQ(HProllPosition(), 1);
    // The duties the cam's motor ran at, and when they began.
    std::vector<std::pair<uint32_t, double>> duties;
    for (const auto& change : b.dc_motors().History(Mechanics::kCamMotor)) {
      if (change.time < start || change.drive != Drive::kReverse) continue;
      if (duties.empty() || duties.back().first != change.duty_percent) {
        duties.emplace_back(change.duty_percent, Ms(change.time - start));
      }
    }
    ASSERT_EQ(duties.size(), 3u);
    EXPECT_EQ(duties[0].first, 50u);
    EXPECT_EQ(duties[1].first, 60u);
    EXPECT_NEAR(duties[1].second, 1000, 5);
    EXPECT_EQ(duties[2].first, 70u);
    EXPECT_NEAR(duties[2].second, 2000, 5);
    EXPECT_FALSE(ErrorSet(0x2020));  // recorded, not kept
  }));
}

TEST(HProll, StalledCamFailsAtThreeSecondsAndStaysFailed) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  b.mechanics().BlockAt(Part::kCam, 300);
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(SeqMoveHProll(0, 0), 0);
    vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(SeqMoveHProll(4, 0), -1);
    const double failed_at = Ms(b.dc_motors().History(Mechanics::kCamMotor).back().time - start);
    EXPECT_NEAR(failed_at, 3000 + 100, 5);  // braked at 3000 ms, stopped 100 ms later
    EXPECT_EQ(b.dc_motors().drive(Mechanics::kCamMotor), Drive::kOff);
    EXPECT_TRUE(ErrorSet(0x2080));
    EXPECT_EQ(HProllPosition(), kHProllUnknown);

    // Until the printer restarts every move fails at once, and nothing moves.
    b.mechanics().Block(Part::kCam, false);
    start = vcpu::TheCpu().Now();
    EXPECT_EQ(SeqMoveHProll(0, 0), -1);
    EXPECT_LT(Ms(vcpu::TheCpu().Now() - start), 150);
    EXPECT_NEAR(b.mechanics().Position(Part::kCam), 300, 0.01);
  }));
}

// With the head calibrated for D1 160 and D2 210 (levels 640 and 840), the
// energy 12425 asks for level 790. A stored D1 of 5 asks for level 20,
// below the register's range: the ramp fails on its way down.
TEST(HProll, MoveWithHeadVoltageEndsWhenBothAreDone) {
  fwtest::TaskBench bench(fwtest::BenchOptions());
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run(
      [&] {
        headtest::StartDrivers();
        mechtest::PrepareFeed();
        g_cCondMonitor.WaitLocksSettled();
        const int32_t tuning[][2] = {{kSettingHighEnergy, 20600},
                                     {kSettingLowEnergy, 9700},
                                     {kSettingHighDuty, 160},
                                     {kSettingLowDuty, 210},
                                     {kSettingTuningFlag, ThvCnt::kHeadCodeToshiba}};
        for (const auto& setting : tuning) SettingByNumber(static_cast<uint32_t>(setting[0]))->Set(setting[1]);
        g_cThvCnt.SetHeadCode(ThvCnt::kHeadCodeToshiba);
        ASSERT_EQ(g_cThvCnt.SetLevel(775), 0);
        ASSERT_EQ(SeqMoveHProll(0, 0), 0);

        EXPECT_EQ(SeqMoveHProllWithThv(1, 12425, kSeqAbortDefault), 0);
        EXPECT_EQ(HProllPosition(), 1);
        EXPECT_EQ(g_cThvCnt.GetLevel(), 790u);
        EXPECT_EQ(b.head_supply().Level(), 790u);

        SettingByNumber(kSettingHighDuty)->Set(5);
        EXPECT_EQ(SeqMoveHProllWithThv(0, 20600, 0), -1);
        EXPECT_TRUE(ErrorSet(0x4806));  // the step down to 30 refused
        EXPECT_EQ(HProllPosition(), 0);
        EXPECT_EQ(g_cThvCnt.GetLevel(), 775u);
        SettingByNumber(kSettingHighDuty)->Set(160);

        b.mechanics().BlockAt(Part::kCam, 300);
        EXPECT_EQ(SeqMoveHProllWithThv(4, 20600, 0), -1);
        EXPECT_TRUE(ErrorSet(0x2080));
        EXPECT_EQ(g_cThvCnt.GetLevel(), 775u);
        EXPECT_EQ(b.head_supply().Level(), 775u);
      },
      60 * vcpu::kSecond));
}

TEST(HProll, UnknownPositionReachesOnlyHome) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());  // erased EEPROM: no speed profile
  auto& b = bench.board();
  b.mechanics().SetPosition(Part::kCam, 200);
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    EXPECT_EQ(SeqMoveHProll(2, 0), -1);                          // no profile: nothing drives, the move times out
    EXPECT_NEAR(b.mechanics().Position(Part::kCam), 200, 0.01);  // the bridge passes through brake states only
    EXPECT_TRUE(ErrorSet(0x2040));
  }));
}

TEST(HProll, HomeToPos4RaisesTheDutyAtTheSixthStage) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(SeqMoveHProll(0, 0), 0);
    g_cHProll.StartMove(4);
    EXPECT_EQ(b.dc_motors().DutyPercent(Mechanics::kCamMotor), 50u);
    uint32_t done = 0;
    double raised_at = -1;
    while (done == 0) {
      ASSERT_EQ(g_cHProll.PollMove(&done), 0);
      if (raised_at < 0 && b.dc_motors().DutyPercent(Mechanics::kCamMotor) == 80)
        raised_at = b.mechanics().Position(Part::kCam);
    }
    // The fifth stage sees the right sensor over [330, 450); the sixth its end.
    EXPECT_GE(raised_at, 330);
    EXPECT_LT(raised_at, 345);
    EXPECT_EQ(HProllPosition(), 4);
  }));
}

TEST(HProll, HostRequestWaitsUntilTheMoveIsDone) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    mechtest::PrepareMechanics();
    InitHostMailboxes();
    InitHostChannel();
    InitUsbCommandLayer();
    const uint8_t payload[2] = {0, 0};
    StageAppRequest(sizeof payload, 0x800D, payload);
    ExpectAppAnswer(0x800D, 10000);
    SetReplyResult(kReplyClassDone);
    PollAppMailbox();  // the request waits in the application's area
    uint16_t present = 0;
    ReadMailboxWord(kMailboxToApp, 0, &present);
    ASSERT_EQ(present, kMailboxPresent);

    ASSERT_EQ(SeqMoveHProll(0, kSeqAbortDefault), 0);
    ASSERT_EQ(SeqMoveHProll(4, kSeqAbortDefault), 0);
    ReadMailboxWord(kMailboxToApp, 0, &present);
    EXPECT_EQ(present, kMailboxPresent);  // untouched while the cam moved
    EXPECT_EQ(SeqWaitMs(0, kSeqAbortHostPump), 0);
    ReadMailboxWord(kMailboxToApp, 0, &present);
    EXPECT_EQ(present, 0);
  }));
}

}  // namespace

// The feed position counter moving the paper through the paper-feed stepper
// on the simulated board, counted pulse by pulse in the step interrupt.
#include "firmware/driver/feed_position.h"

#include <gtest/gtest.h>

#include "firmware/base/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"
#include "tests/support/mecha_bench.h"

namespace {

using drvtest::RawFeedPosition;

// Takes the shared feed preparation and then loads the same timer values into the up and the down
// ramp, so moves with a ramp start and end alike.
void PrepareFeed() {
  mechtest::PrepareFeed();
  g_cRampNextPrintPosiUp.SetTimerValues(700, 9000, 250);
  g_cRampNextPrintPosiDown.SetTimerValues(700, 9000, 250);
}

// Polls with short waits, during which the step interrupt can count the pulses. It has no time
// limit of its own, so a move that never ends keeps it looping.
void WaitMoveEnd() {
  while (g_FeedPosition.IsMoving()) WaitUs(200);
}

TEST(FeedPosition, MovesAdvanceByTheConvertedLinesInEveryCountMode) {
  fwtest::TaskBench bench;
  auto& paper = bench.board().paper_path();
  auto& steppers = bench.board().steppers();
  ASSERT_TRUE(bench.Run([&] {
    PrepareFeed();
    struct Case {
      uint32_t count_mode;
      uint32_t profile;
      int32_t lines;
      uint32_t pulses;  // LinesToSteps(|lines|) scaled by the count mode
    };
    // Lines become steps first and pulses second. 1240 lines are 3178.8 steps, rounded to 3179 and
    // made even at 3178, and in mode 1 each step is one pulse.
    const Case cases[] = {
        {0, 5, 300, 384},                        // 769 -> 768 steps, 2 a pulse
        {1, 5, 300, 768},     {2, 5, 100, 512},  // 256 steps, half a step a pulse
        {3, 5, 50, 512},                         // 128 steps, a quarter step a pulse
        {1, 10, 1240, 3178},                     // a ramp pair
        {1, 10, -1240, 3178},                    // and back
        {2, 5, -100, 512},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << c.count_mode << " profile " << c.profile << " " << c.lines);
      ASSERT_EQ(g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, c.count_mode), 0);
      ASSERT_EQ(g_FeedPosition.SetParam(CFeedPosition::kParamSpeedProfile, c.profile), 0);
      // The cases run one after another without resetting anything, so position, paper edge and
      // pulses are compared as differences from here.
      const int32_t before = RawFeedPosition();
      const double edge = paper.LeadingEdge();
      const uint64_t pulses = steppers.Pulses(0);
      ASSERT_EQ(g_FeedPosition.MoveByLines(c.lines), 0);
      WaitMoveEnd();
      // LinesToSteps takes an unsigned count, so the sign is dropped for the conversion and put
      // back in the expected position.
      const int32_t steps = static_cast<int32_t>(LinesToSteps(c.lines < 0 ? -c.lines : c.lines));
      EXPECT_EQ(RawFeedPosition() - before, c.lines < 0 ? -steps : steps);
      // Pulses add up in both directions: the backward move of 1240 lines expects the same 3178 as
      // the forward one.
      EXPECT_EQ(steppers.Pulses(0) - pulses, c.pulses);
      EXPECT_FALSE(steppers.Running(0));  // stopped at the target
      // The paper went the converted lines, within the even-step rounding.
      EXPECT_NEAR(paper.LeadingEdge() - edge, c.lines, 0.6);
    }
    g_FeedPosition.SetPosition(0);
    uint32_t lines = 99;
    g_FeedPosition.GetPosition(&lines);
    EXPECT_EQ(lines, 0u);
    g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 1);
    // The target is the sum of the two arguments, in lines from position 0: 200 + 100 = 300. The
    // later call with 100 and 0 therefore goes back by 200.
    ASSERT_EQ(g_FeedPosition.MoveTo(200, 100), 0);
    WaitMoveEnd();
    g_FeedPosition.GetPosition(&lines);
    EXPECT_EQ(lines, 300u);
    ASSERT_EQ(g_FeedPosition.MoveTo(100, 0), 0);  // backwards
    WaitMoveEnd();
    g_FeedPosition.GetPosition(&lines);
    EXPECT_EQ(lines, 100u);
  }));
}

TEST(FeedPosition, HalfStepModeCountsTwoStepsAPulseAndEndsAtOrPastTheTarget) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    PrepareFeed();
    g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 0);
    uint32_t limit = 0;
    // MoveBy takes steps, not lines. In count mode 0 a pulse counts two steps, so 8 steps need 4
    // pulses.
    ASSERT_EQ(g_FeedPosition.MoveBy(8), 0);
    g_StpFeed.GetRemaining(&limit);
    EXPECT_EQ(limit, 4u);  // the stepper's step limit
    WaitMoveEnd();
    EXPECT_EQ(RawFeedPosition(), 8);
    // 7 / 2 leaves 3 whole pulses. From 8 the target is 15, three pulses reach 14, and the fourth
    // ends the move at 16, one step past it. With the first move that makes 8 pulses.
    ASSERT_EQ(g_FeedPosition.MoveBy(7), 0);  // 3 pulses handed over, the fourth ends it
    WaitMoveEnd();
    EXPECT_EQ(RawFeedPosition(), 16);
    EXPECT_EQ(bench.board().steppers().Pulses(0), 8u);
  }));
}

TEST(FeedPosition, MovesWithoutPulsesEndAtOnce) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    PrepareFeed();
    EXPECT_EQ(g_FeedPosition.MoveBy(0), 0);
    EXPECT_EQ(g_FeedPosition.IsMoving(), 0u);
    // Success is returned with the moving flag already clear, so a caller that polls for the end
    // does not wait for a pulse that never comes.
    EXPECT_EQ(g_FeedPosition.MoveBy(1), 0);  // half a pulse in count mode 0
    EXPECT_EQ(g_FeedPosition.IsMoving(), 0u);
    g_FeedPosition.SetPosition(100);
    // 60 + 40 is the position just set, so the distance is 0 and no pulse is sent.
    EXPECT_EQ(g_FeedPosition.MoveTo(60, 40), 0);  // already there
    EXPECT_EQ(g_FeedPosition.IsMoving(), 0u);
    EXPECT_EQ(bench.board().steppers().Pulses(0), 0u);
  }));
}

TEST(FeedPosition, ProfilesOfTheBuild) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    PrepareFeed();
    g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 1);
    for (uint32_t profile : {6u, 14u, 99u}) {
      g_FeedPosition.SetParam(CFeedPosition::kParamSpeedProfile, profile);
      // A profile this build does not have is refused when the move starts, and the refusal must
      // not leave the moving flag set.
      EXPECT_EQ(g_FeedPosition.MoveBy(100), -1) << profile;
      EXPECT_EQ(g_FeedPosition.IsMoving(), 0u);
    }
    g_FeedPosition.SetParam(CFeedPosition::kParamSpeedProfile, 0);
    EXPECT_EQ(g_FeedPosition.MoveBy(100), kModel5310 ? -1 : 0);
    if (!kModel5310) {
      // Two half periods of 30000 are 60000 timer counts a pulse, which makes 1000 pulses a second
      // when the timer counts 60 a microsecond.
      EXPECT_EQ(bench.board().steppers().HalfPeriod(0), 30000u);  // constant 1000 pulses a second
      WaitMoveEnd();
      EXPECT_EQ(RawFeedPosition(), 100);
    }
    // Count modes run from 0 to 3, and a value past them is refused by SetParam itself.
    EXPECT_EQ(g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 4), -1);
    // Reset brings back a profile that every build accepts. On the 5310 the profile 0 set above
    // would still refuse the next move.
    EXPECT_EQ(g_FeedPosition.Reset(), 0);
    EXPECT_EQ(g_FeedPosition.MoveBy(10), 0);  // profile 5 again
    WaitMoveEnd();
  }));
}

TEST(FeedPosition, FreeRunCountsPastTheTargetUntilStopped) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    PrepareFeed();
    g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 1);
    // In free run the target no longer stops the motor. The position passes 20 and goes on
    // counting, so the test has to end the move with StopHold.
    g_FeedPosition.SetParam(CFeedPosition::kParamFreeRun, 1);
    ASSERT_EQ(g_FeedPosition.MoveBy(20), 0);
    WaitMs(200);
    EXPECT_GT(RawFeedPosition(), 40);
    EXPECT_TRUE(bench.board().steppers().Running(0));
    uint32_t distance = 0;
    g_FeedPosition.GetDistanceToTarget(&distance);
    // The distance has no sign: past the target it grows again, so position 50 with target 20
    // gives 30.
    EXPECT_EQ(distance, static_cast<uint32_t>(RawFeedPosition() - 20));
    EXPECT_EQ(g_FeedPosition.StopHold(), 0);
    EXPECT_FALSE(bench.board().steppers().Running(0));
    // Compared again after 20 ms, to show that the count stands still once StopHold has returned.
    const int32_t held = RawFeedPosition();
    WaitMs(20);
    EXPECT_EQ(RawFeedPosition(), held);
  }));
}

// A roller with other pulses per line: the settings and the mechanics agree,
// so a move of n lines takes the paper n lines.
TEST(FeedPosition, MovesFollowTheRollerSettings) {
  fwtest::TaskBench bench;
  auto& paper = bench.board().paper_path();
  // The mechanics are set here and the firmware's settings inside the run. Both must say 3.25, or
  // the paper would travel a different length from the one the firmware counts.
  paper.SetPulsesPerLine(3, 250000);
  ASSERT_TRUE(bench.Run([&] {
    PrepareFeed();
    SettingByNumber(kSettingStepsPerLineInt)->Set(3);
    SettingByNumber(kSettingStepsPerLineDec)->Set(250000);
    g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 1);
    ASSERT_EQ(g_FeedPosition.MoveByLines(100), 0);
    WaitMoveEnd();
    // 100 x 3.25 = 325, made even at 324. The paper then goes 324 / 3.25 = 99.7 lines, within the
    // 0.6 allowed below.
    EXPECT_EQ(RawFeedPosition(), 324);
    EXPECT_EQ(bench.board().steppers().Pulses(0), 324u);
    EXPECT_NEAR(paper.LeadingEdge(), 100.0, 0.6);
  }));
}

TEST(FeedPosition, BlockedPaperLeavesTheCountToTheMotor) {
  fwtest::TaskBench bench;
  // The motor still steps while the paper stays put. The position is counted from pulses, so it
  // reaches 256 and gives a caller no hint of the jam.
  bench.board().paper_path().Jam(true);
  ASSERT_TRUE(bench.Run([] {
    PrepareFeed();
    g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 1);
    ASSERT_EQ(g_FeedPosition.MoveByLines(100), 0);
    WaitMoveEnd();
    EXPECT_EQ(RawFeedPosition(), 256);  // the stepper turned
  }));
  EXPECT_DOUBLE_EQ(bench.board().paper_path().LeadingEdge(), 0.0);
}

}  // namespace

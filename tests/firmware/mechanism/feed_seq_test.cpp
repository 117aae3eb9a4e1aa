// The paper feed step machines on the simulated paper path: relative and
// absolute feeds, the ramped sensor search with its run-out, a missed
// sensor, an open cover during a feed, and the sensor-window check.
#include "firmware/mechanism/feed_seq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "firmware/base/model.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::Mechanics;
using fwtest::ErrorSet;
using vcpu::kMilli;

int32_t Lines() {
  uint32_t lines = 0;
  g_FeedPosition.GetPosition(&lines);
  // The signed result lets a caller subtract two positions and get a negative distance for a
  // backward feed, such as -300.
  return static_cast<int32_t>(lines);
}

uint32_t StepperState() {
  uint32_t state = 0;
  g_StpFeed.GetState(&state);
  return state;
}

TEST(FeedSequences, FeedsMoveByTheirConvertedDistance) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  b.paper_path().SetLeadingEdge(66000);
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    g_FeedPosition.SetPosition(66000);
    struct Case {
      const char* name;
      std::function<int32_t()> feed;
      uint64_t pulses;
      int32_t lines;
    };
    // One line is 2.56 pulses, so 100 lines take 256 and an inch of 300 lines takes 768. The rows
    // build on each other and must keep their order: from 66000 the first five end at 65700, the
    // next goes to 65678 + 100 = 65778, which is 78 lines or 199.68, rounded to 200 pulses, and
    // the last asks for 65700 + 78, the same place.
    const Case cases[] = {
        {"100 lines", [] { return SeqFeedLines(100, 1, 5, kSeqAbortDefault); }, 256, 100},
        {"0 lines", [] { return SeqFeedLines(0, 1, 5, kSeqAbortDefault); }, 0, 0},
        {"-1 inch", [] { return SeqFeedMm(-25.4, 1, 5, kSeqAbortDefault); }, 768, -300},
        {"0 mm", [] { return SeqFeedMm(0.0, 1, 5, kSeqAbortDefault); }, 0, 0},
        {"-256 units", [] { return SeqFeedSteps(-256, 1, 5, kSeqAbortDefault); }, 256, -100},
        {"to 65678 + 100", [] { return SeqFeedToLine(65678, 100, 1, 5, kSeqAbortDefault); }, 200, 78},
        {"already there", [] { return SeqFeedToLine(65700, 78, 1, 5, kSeqAbortDefault); }, 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int32_t before = Lines();
      const double edge = b.paper_path().LeadingEdge();
      const uint64_t pulses = b.steppers().Pulses(0);
      ASSERT_EQ(c.feed(), 0);
      EXPECT_EQ(b.steppers().Pulses(0) - pulses, c.pulses);
      EXPECT_NEAR(Lines() - before, c.lines, 1);  // kept in steps, shown rounded to lines
      // Whole pulses cannot hit every line exactly: 200 pulses are 78.125 lines, not 78, so the
      // edge needs some tolerance.
      EXPECT_NEAR(b.paper_path().LeadingEdge() - edge, c.lines, 0.6);
      EXPECT_EQ(StepperState(), kStpStopped);
    }
  }));
}

TEST(FeedSequences, RampStopsAtTheSensorPlusTheRunOut) {
  fwtest::TaskBench bench;
  auto& paper = bench.board().paper_path();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    struct Case {
      uint32_t direction;
      double start;
      uint32_t level;
      uint32_t runout;
      uint32_t reported_runout;  // at least the ramp down: 246 entries and the last steps
    };
    // Forward feeds wait for the paper to reach the sensor (level 1), the backward feed for it to
    // leave (level 0). A run-out of 50 lines is shorter than the ramp down, whose 246 entries at
    // 2.56 per line make about 96 lines, so 96 is reported; 200 and 150 are long enough to be kept
    // as asked.
    const Case cases[] = {
        {kFeedForward, 66500, 1, 200, 200},
        {kFeedForward, 66500, 1, 50, 96},
        {kFeedBackward, 67100, 0, 150, 150},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.direction << " " << c.runout);
      paper.SetLeadingEdge(c.start);
      uint32_t fed = 0, to_sensor = 0;
      ASSERT_EQ(SeqFeedRamp(&g_AdPrintPosi, c.direction, 1, c.level, 1000, 0x5100, c.runout, &fed, &to_sensor,
                            kSeqAbortDefault),
                0);
      const double sensor = Mechanics::kPrintPosiLine;
      EXPECT_EQ(fed, c.reported_runout);
      EXPECT_NEAR(to_sensor, std::abs(sensor - c.start), 4);
      // Where the paper stands: the sensor, the run-out and the last two
      // units, with a few lines of reading latency.
      const double expected = c.direction == kFeedForward ? sensor + fed + 1 : sensor - fed - 1;
      EXPECT_NEAR(paper.LeadingEdge(), expected, 5);
      EXPECT_EQ(StepperState(), kStpStopped);
    }
    // A sensor already at the level moves nothing.
    paper.SetLeadingEdge(67000);
    const double edge = paper.LeadingEdge();
    // Starting from 9 shows that both outputs are set to 0 even when no feed takes place.
    uint32_t fed = 9, to_sensor = 9;
    EXPECT_EQ(SeqFeedRamp(&g_AdPrintPosi, kFeedForward, 1, 1, 1000, 0x5100, 50, &fed, &to_sensor, 0), 0);
    EXPECT_EQ(fed, 0u);
    EXPECT_EQ(to_sensor, 0u);
    EXPECT_EQ(paper.LeadingEdge(), edge);
  }));
}

TEST(FeedSequences, MissedSensorRaisesTheCallersCodeAndHoldsTheStepper) {
  fwtest::TaskBench bench;
  auto& paper = bench.board().paper_path();
  paper.SetLeadingEdge(60000);
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    uint32_t fed = 0, to_sensor = 0;
    // The limit of 100 lines runs out far short of the sensor. The motor still has to ramp down,
    // about 96 lines, so the paper stops beyond the limit but within 110 lines of it. Unlike a
    // completed feed, a failed one leaves the stepper holding.
    EXPECT_EQ(SeqFeedRamp(&g_AdPrintPosi, kFeedForward, 1, 1, 100, 0x5100, 50, &fed, &to_sensor, kSeqAbortDefault), -1);
    EXPECT_TRUE(ErrorSet(0x5100));
    EXPECT_EQ(StepperState(), kStpHolding);
    EXPECT_GT(paper.LeadingEdge(), 60000 + 100);  // the limit, then the ramp down
    EXPECT_LT(paper.LeadingEdge(), 60000 + 100 + 110);
  }));
}

TEST(FeedSequences, CoverOpenedMidFeedAbortsAndHolds) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  b.paper_path().SetLeadingEdge(66000);
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    // The opening has to be scheduled beforehand, because the feed call returns only when the feed
    // has ended. The 5000 lines are long enough to be still running after 200 ms, and stopping
    // within 2000 shows that the feed was cut short.
    vcpu::TheCpu().ScheduleIn(200 * kMilli, [&b] { b.mechanics().OpenCover(); });
    EXPECT_EQ(SeqFeedLines(5000, 1, 5, kSeqAbortDefault), -1);
    EXPECT_TRUE(ErrorSet(kModel5310 ? 0x8301 : 0x8F01));
    EXPECT_EQ(StepperState(), kStpHolding);
    EXPECT_LT(b.paper_path().LeadingEdge(), 66000 + 2000);
  }));
}

TEST(FeedSequences, SensorWindowCheck) {
  fwtest::TaskBench bench;
  auto& paper = bench.board().paper_path();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    struct Case {
      double edge;
      uint32_t window_count;  // the stepper's step window now; it began at 1000
      int32_t result;
    };
    // The step window counts down, so the way into it is 1000 minus the count: 980 is 20 in and is
    // checked, 900 is 100 in and past the 50. The row at 950 has paper at the sensor, so it gives
    // 0 whether or not the edge of the window counts as inside.
    const Case cases[] = {
        {67000, 1000, 0},  // inside the window, paper seen as expected
        {67000, 950, 0},
        {66000, 980, -1},  // inside, no paper
        {66000, 900, 0},   // past the window: not looked at
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.edge << " " << c.window_count);
      // The third row raises this error and the fourth expects none, so it has to be cleared
      // before each row.
      g_cErrorStatus.ClearGroup(0x5120);
      paper.SetLeadingEdge(c.edge);
      // Setting the count directly puts the check at a chosen point of the window without moving
      // the paper.
      g_StpFeed.SetCountdown(c.window_count);
      EXPECT_EQ(SeqCheckSensorInWindow(&g_AdPrintPosi, 1, 1000, 50, 0x5120), c.result);
      EXPECT_EQ(ErrorSet(0x5120), c.result != 0);
    }
  }));
}

}  // namespace

// The step-machine framework: the transition rule, the frame, the abort
// checks in their order, the microsecond wait, the ramp-pair load, the
// stop-all and the action frame.
#include "firmware/mechanism/step_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "firmware/app/cond_monitor.h"
#include "firmware/app/event_mng.h"
#include "firmware/app/tasks.h"
#include "firmware/base/model.h"
#include "firmware/core/lcd.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/sequence/sequence_actions.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::Mechanics;
using fwtest::ActionPending;
using fwtest::ErrorSet;
using vcpu::kMilli;

TEST(StepMachine, TransitionRule) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    struct Case {
      int32_t result;
      uint32_t step, error_step, next;
      uint32_t quit;
      int32_t result_after;
      uint32_t step_after, previous_after;  // previous was 7
    };
    const Case cases[] = {
        {0, 10, 9990, 20, 0, 0, 20, 10},          // all well: on to next
        {-1, 10, 9990, 20, 0, -1, 9990, 7},       // an error below the error step: to it
        {-2, 10, 9000, 20, 0, -2, 9000, 7},       // the first result is kept
        {0, 10, 9000, 20, 1, -1, 9000, 10},       // the abort check records its value
        {0, 9000, 9000, 9990, 0, 0, 9990, 7},     // the error step is not remembered
        {-1, 9000, 9000, 9990, 0, -1, 9990, 7},   // the error step runs its successor
        {-1, 9910, 9900, 9990, 0, -1, 9990, 7},   // so does any step above it
        {-1, 0x80000000u, 9990, 5, 0, -1, 5, 7},  // steps compare unsigned
        {0, 9990, 9990, 9990, 1, -1, 9990, 7},    // the end step's transition checks too
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.result << " " << c.step << " " << c.error_step);
      g_ulQuitMainLoop = c.quit;
      int32_t result = c.result;
      uint32_t step = c.step;
      uint32_t previous = 7;
      SeqNextStep(&result, &step, &previous, c.next, c.error_step, 0);
      EXPECT_EQ(result, c.result_after);
      EXPECT_EQ(step, c.step_after);
      EXPECT_EQ(previous, c.previous_after);
    }
    g_ulQuitMainLoop = 0;
  }));
}

// The frame: the steps in order, the error step after a failure, and the
// clean-up once at the end step, after every other step, with the result.
TEST(StepMachine, FrameEndsWithTheCleanUp) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    struct Case {
      const char* name;
      uint32_t failing_step;  // its result is -2
      uint32_t after_300;     // what step 300 names
      uint32_t quit;
      std::vector<uint32_t> steps;  // the steps run, kSeqStepEnd for the clean-up
      int32_t result;
    };
    const Case cases[] = {
        {"all well", 0, kSeqStepEnd, 0, {100, 200, 300, kSeqStepEnd}, 0},
        {"a failing step", 200, kSeqStepEnd, 0, {100, 200, 9000, kSeqStepEnd}, -2},
        {"an unknown step", 0, 350, 0, {100, 200, 300, 350, 9000, kSeqStepEnd}, -1},
        {"the quit flag", 0, kSeqStepEnd, 1, {100, 9000, kSeqStepEnd}, -1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      g_ulQuitMainLoop = c.quit;
      std::vector<uint32_t> steps;
      int32_t result_at_end = 1;
      const auto at_end = [&](CSeqMachine& m) {
        steps.push_back(kSeqStepEnd);
        result_at_end = m.Result();
      };
      const int32_t result = RunSteps(100, 9000, 0, at_end, [&](CSeqMachine& m) {
        steps.push_back(m.Step());
        if (m.Step() == c.failing_step) m.SetResult(-2);
        switch (m.Step()) {
          case 100: m.Next(200); break;
          case 200: m.Next(300); break;
          case 300: m.Next(c.after_300); break;
          case 9000: m.Next(kSeqStepEnd); break;
          default: m.UnknownStep(); break;
        }
      });
      EXPECT_EQ(steps, c.steps);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(result_at_end, c.result);
    }
    g_ulQuitMainLoop = 0;
  }));
}

TEST(StepMachine, OpenCoverAbortsWithTheMarkSet) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    uint32_t mark = 1;
    g_cCondMonitor.IsCoverOpenedInSequence(&mark);
    ASSERT_EQ(mark, 0u);  // settled closed
    EXPECT_EQ(SeqWaitMs(200, kSeqAbortFrontLock), 0);
    vcpu::TheCpu().ScheduleIn(300 * kMilli, [&b] { b.mechanics().OpenCover(); });
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(SeqWaitMs(5000, kSeqAbortDefault), -1);
    const double ms = mechtest::Ms(vcpu::TheCpu().Now() - start);
    EXPECT_GT(ms, 300 + 300);  // four equal readings, 100 ms apart
    EXPECT_LT(ms, 300 + 500);
    EXPECT_TRUE(ErrorSet(kModel5310 ? 0x8301 : 0x8F01));
    EXPECT_FALSE(ErrorSet(kModel5310 ? 0x8F01 : 0x8301));
    g_cCondMonitor.IsCoverOpenedInSequence(&mark);
    EXPECT_EQ(mark, 1u);
  }));
}

TEST(StepMachine, FpgaFaultAndPaperEndAbort) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    b.paper_path().SetLeadingEdge(66000);  // paper at "PaperEnd"
    EXPECT_EQ(SeqWaitMs(50, kSeqAbortPaperEnd | kSeqAbortFpga), 0);
    EXPECT_FALSE(ActionPending(kActionPaperEject));

    b.mechanics().SetFpgaFault(true);
    EXPECT_EQ(SeqWaitMs(50, kSeqAbortFpga), -1);
    EXPECT_TRUE(ErrorSet(0x1300));
    g_cErrorStatus.ClearGroup(0x1300);
    EXPECT_EQ(SeqWaitMs(50, kSeqAbortFrontLock), -1);  // the lock check is followed by it
    EXPECT_TRUE(ErrorSet(0x1300));
    b.mechanics().SetFpgaFault(false);

    b.paper_path().SetLeadingEdge(64000);  // the paper gone from "PaperEnd"
    EXPECT_EQ(SeqWaitMs(50, kSeqAbortPaperEnd), -1);
    EXPECT_TRUE(ActionPending(kActionPaperEject));
  }));
}

TEST(StepMachine, QuitFlagEndsEveryMachine) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  b.paper_path().SetLeadingEdge(66000);
  ASSERT_TRUE(bench.Run([] {
    mechtest::PrepareMechanics();
    uint32_t fed = 0, to_sensor = 0;
    const std::function<int32_t()> machines[] = {
        [] { return SeqWaitMs(1000, 0); },
        [] { return SeqMoveHProll(4, 0); },
        [] { return SeqCutterCut(kCutterModeCut, 1, 0); },
        [] { return SeqFeedLines(1000, 1, 5, 0); },
        [&] { return SeqFeedRamp(&g_AdPrintPosi, kFeedForward, 1, 1, 2000, 0, 10, &fed, &to_sensor, 0); },
        [] { return SeqLoadRampPair(0, &g_cRampFeed1Up, &g_cRampFeed1Down, 0); },
    };
    g_ulQuitMainLoop = 1;
    for (const auto& machine : machines) {
      const vcpu::Nanos start = vcpu::TheCpu().Now();
      EXPECT_EQ(machine(), -1);
      EXPECT_LT(mechtest::Ms(vcpu::TheCpu().Now() - start), 250);  // at the first transition, tidied up
    }
    g_ulQuitMainLoop = 0;
  }));
}

TEST(StepMachine, WaitSpinsOnTheMicrosecondBase) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    mechtest::PrepareMechanics();
    for (uint32_t ms : {0u, 1u, 25u}) {
      const uint32_t start = g_cUsTimeBase.GetTickUs();
      EXPECT_EQ(SeqWaitMs(ms, 0), 0);
      const uint32_t waited = g_cUsTimeBase.GetTickUs() - start;
      EXPECT_GT(waited, ms * 1000) << ms;
      EXPECT_LT(waited, ms * 1000 + 100) << ms;
    }
  }));
}

uint32_t RampParam(CRampTable& table, uint32_t id) {
  uint32_t value = 0;
  table.GetParam(id, &value);
  return value;
}

// Slow line period, fast line period and time of a ramp (ids 1, 2, 3).
std::vector<uint32_t> RampSpeeds(CRampTable& table) {
  return {RampParam(table, 1), RampParam(table, 2), RampParam(table, 3)};
}

TEST(StepMachine, RampPairComesFromTheTableData) {
  fwtest::TaskBench bench(fwtest::BenchOptions());
  ASSERT_TRUE(bench.Run([] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(LoadTable(), 0);
    // Words 0-4 of set 2: fast line period, slow line periods up and down,
    // up and down times.
    const uint32_t set2 =
        TableRamAddress(ReadTableHeaderField(0) + ReadTableHeaderField(148) + 2 * ReadTableHeaderField(128));
    const uint32_t words[] = {1500, 6000, 5000, 200, 150};
    for (uint32_t word = 0; word < 5; ++word) ASSERT_EQ(BspWrite32(set2 + 4 * word, words[word]), 0);

    EXPECT_EQ(SeqLoadRampPair(2, &g_cRampFeed3Up, &g_cRampFeed3Down, kSeqAbortDefault), 0);
    EXPECT_EQ(RampSpeeds(g_cRampFeed3Up), (std::vector<uint32_t>{6000, 1500, 200}));
    EXPECT_EQ(RampSpeeds(g_cRampFeed3Down), (std::vector<uint32_t>{5000, 1500, 150}));
    uint32_t top = 0;
    g_cRampFeed3Up.GetTopRate(&top);
    EXPECT_EQ(top, g_cRampFeed3Up.ToPulseRate(1500));

    // A top speed below the start speed: the up ramp is refused, and the
    // down ramp is not rebuilt either.
    const uint32_t refused[] = {6000, 1500, 5000, 200, 300};
    for (uint32_t word = 0; word < 5; ++word) ASSERT_EQ(BspWrite32(set2 + 4 * word, refused[word]), 0);
    EXPECT_EQ(SeqLoadRampPair(2, &g_cRampFeed3Up, &g_cRampFeed3Down, 0), -1);
    EXPECT_EQ(RampSpeeds(g_cRampFeed3Down), (std::vector<uint32_t>{5000, 1500, 150}));
    for (uint32_t word = 0; word < 5; ++word) ASSERT_EQ(BspWrite32(set2 + 4 * word, words[word]), 0);
    ASSERT_EQ(SeqLoadRampPair(2, &g_cRampFeed3Up, &g_cRampFeed3Down, 0), 0);

    // A table of three sets has no set 3: both ramps stay as they were.
    ASSERT_EQ(BspWrite32(TableRamAddress(132), 3), 0);
    EXPECT_EQ(SeqLoadRampPair(3, &g_cRampFeed3Up, &g_cRampFeed3Down, 0), -1);
    EXPECT_EQ(RampSpeeds(g_cRampFeed3Up), (std::vector<uint32_t>{6000, 1500, 200}));
    EXPECT_EQ(RampSpeeds(g_cRampFeed3Down), (std::vector<uint32_t>{5000, 1500, 150}));
  }));
}

TEST(StepMachine, StopAllActuatorsStopsEveryOutput) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    g_cHeadFpga.SetReg36Bit0(1);
    g_OutGp0_5.On();
    CFpgaChopMotor* const motors[] = {
      &g_ChopRibbonTakeUp,
      &g_ChopRibbonSupply,
      &g_ChopCutter,
      &g_ChopHProll,
#if !MODEL_5310
      &g_ChopSlitterL,
      &g_ChopSlitterR,
      &g_ChopSlitPinch,
#endif
    };
    for (CFpgaChopMotor* motor : motors) motor->Forward();
    for (CFanCnt* fan : {&g_HeadFan1, &g_HeadFan2, &g_IntakeFan, &g_StepperFan}) fan->On();
    g_StpFeed.SetPower(1);
    ASSERT_TRUE(b.head_fpga().Register(0x36) & 1);
    ASSERT_TRUE(b.steppers().Powered());

    EXPECT_EQ(StopAllActuators(), 0);
    for (int i = 0; i < b.dc_motors().count(); ++i) {
      // The slitter blades' motors are held braked.
      const bool blade = !kModel5310 && (i == 4 || i == 5);
      EXPECT_EQ(b.dc_motors().drive(i), blade ? board::DcMotors::Drive::kBrake : board::DcMotors::Drive::kOff) << i;
    }
    EXPECT_FALSE(b.head_fpga().Register(0x36) & 1);
    EXPECT_FALSE(b.gpio().Level(5));  // 0x01E26014 bit 5
    for (auto fan : {board::OutputMonitor::kHeadFan1, board::OutputMonitor::kHeadFan2, board::OutputMonitor::kIntakeFan,
                     board::OutputMonitor::kStepperFan}) {
      EXPECT_EQ(b.outputs().Value(fan), 0u) << fan;
    }
    EXPECT_FALSE(b.steppers().Powered());
    uint32_t state = 0, hold = 1;
    g_StpFeed.GetState(&state);
    g_StpFeed.GetHold(&hold);
    EXPECT_EQ(state, kStpHolding);
    EXPECT_EQ(hold, 0u);
  }));
}

int32_t SucceedingSequence(uint32_t) {
  g_ChopRibbonSupply.Forward();
  return 0;
}
int32_t FailingSequence(uint32_t) {
  g_ChopRibbonSupply.Forward();
  return -1;
}
uint32_t g_cleanups;
void CountCleanup() { ++g_cleanups; }

TEST(StepMachine, ActionFrame) {
  fwtest::TaskBench bench;
  auto& b = bench.board();
  b.mechanics().SetPosition(Mechanics::Part::kCam, 300);  // not at Home
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    using Drive = board::DcMotors::Drive;
    struct Case {
      int32_t (*sequence)(uint32_t);
      bool stop_all_only_on_failure;
      int32_t result;
      Drive supply_after;
      uint32_t cleanups;
    };
    const Case cases[] = {
        {SucceedingSequence, false, 0, Drive::kOff, 0},
        {SucceedingSequence, true, 0, Drive::kForward, 0},  // left ready, as the print action does
        {FailingSequence, true, -1, Drive::kOff, 1},
    };
    for (const Case& c : cases) {
      g_cleanups = 0;
      CEventMng::RequestAction(kActionPaperLoad);
      const SActionFrame frame{kActionPaperLoad, 0x33,         "Paper Loading   ",        c.sequence,
                               kSeqAbortDefault, CountCleanup, c.stop_all_only_on_failure};
      EXPECT_EQ(RunActionFrame(frame), c.result);
      EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x33u);
      char line[17] = {};
      g_cLcd.ReadLine(line);
      EXPECT_STREQ(line, "Paper Loading   ");
      EXPECT_FALSE(ActionPending(kActionPaperLoad));
      EXPECT_EQ(b.dc_motors().drive(1), c.supply_after);
      EXPECT_EQ(g_cleanups, c.cleanups);
    }
    // The failure brought the head/pinch mechanism home.
    EXPECT_LT(b.mechanics().Position(Mechanics::Part::kCam), 60);
  }));
}

}  // namespace

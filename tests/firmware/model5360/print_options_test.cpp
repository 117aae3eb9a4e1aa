// The slitting print's options on the simulated printer (model 5360): which
// knock set a job's length mark chooses and on which prints the knock runs,
// the pause's stop point and wait by print length, the extra feed pulled
// back, the slit pinch raised after its distance, and the defaults every
// start-up brings back.
#include <gtest/gtest.h>

#include "firmware/base/model.h"

#if !MODEL_5310
#include <functional>
#include <memory>

#include "firmware/core/parameter_table.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/print_options.h"
#include "firmware/model5360/slitter_sequences.h"
#include "platform/board/board.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/store_bench.h"

namespace {

using board::Mechanics;
using fwtest::SetSetting;

constexpr uint32_t kKnockEnabled = 150, kKnockLength = 151, kKnockCycle = 152;
constexpr uint32_t kKnockExCycle = 155;
constexpr uint32_t kExtraEnabled = 162, kExtraLength = 163;
constexpr uint32_t kPauseDistanceEx2 = 169;
constexpr uint32_t kRaiseEnabled = 171;
constexpr uint32_t kWindow = 0x10000;

class PrintOptions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench_ = std::make_unique<fwtest::StoreBench>(fwtest::PaperSetOptions());
    ASSERT_TRUE(bench_->Run([] { Prepare(); }));
  }
  static void TearDownTestSuite() { bench_.reset(); }
  static void Prepare() {
    mechtest::PrepareMechanics();
    ASSERT_EQ(LoadTable(), 0);
    BuildFeedRampTables();
    BspIrqEnable(5);  // GP7[11]: the slitter stepper's ticks
    g_StpSlitter.ResetDriver();
    ASSERT_EQ(SeqMoveHProll(0, 0), 0);
  }
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  static board::Board& board() { return bench_->board(); }

  static std::unique_ptr<fwtest::StoreBench> bench_;
};

std::unique_ptr<fwtest::StoreBench> PrintOptions::bench_;

// The first set knocks every third print, the Ex. set every print: the
// mark chooses between them, strictly inside 1793..2407.
TEST_F(PrintOptions, LengthMarkChoosesTheKnockSet) {
  Run([] {
    SetSetting(kKnockCycle, 3);
    SetSetting(kKnockExCycle, 1);
    struct Case {
      uint32_t mark;
      uint32_t due;
    };
    for (const Case& c : {Case{0, 0}, Case{1793, 0}, Case{1794, 1}, Case{2406, 1}, Case{2407, 0}}) {
      ResetKnockCount();
      ResetKnockLength();
      NoteKnockLength(c.mark);
      NoteKnockLength(100);  // a shorter length keeps the mark
      EXPECT_EQ(IsKnockCycleDue(), c.due) << c.mark;
    }
    ResetKnockLength();
    SetSetting(kKnockCycle, 1);
  });
}

// With the cycle at 3 the paper runs forward and back on the 3rd and 6th
// print; suspended, the count stands still.
TEST_F(PrintOptions, KnockRunsEveryCycleAndNotWhileSuspended) {
  Run([&] {
    SetSetting(kKnockEnabled, 1);
    SetSetting(kKnockLength, 300);
    SetSetting(kKnockCycle, 3);
    ResetKnockCount();
    ResetKnockLength();
    const double edge = board().paper_path().LeadingEdge();
    std::vector<uint32_t> knocked;
    for (uint32_t print = 1; print <= 6; ++print) {
      if (print == 4) {
        SuspendKnock();
        EXPECT_EQ(KnockIfDue(), 0u);  // neither counted nor knocked
        RestoreKnock();
      }
      const uint64_t pulses = board().steppers().Pulses(0);
      EXPECT_EQ(IsKnockCycleDue(), print % 3 == 0 ? 1u : 0u) << print;
      EXPECT_EQ(KnockIfDue(), 0u);
      if (WasKnocked() != 0) {
        knocked.push_back(print);
        EXPECT_GT(board().steppers().Pulses(0), pulses + LinesToSteps(300) / 2);
      } else {
        EXPECT_EQ(board().steppers().Pulses(0), pulses);
      }
    }
    EXPECT_EQ(knocked, (std::vector<uint32_t>{3, 6}));
    EXPECT_NEAR(board().paper_path().LeadingEdge(), edge, 1.0);
    SetSetting(kKnockEnabled, 0);
    SetSetting(kKnockCycle, 1);
  });
}

// The second stepper stops where the print length's distance less the
// ramp puts it, halfway for a distance shorter than two ramps.
TEST_F(PrintOptions, PauseStopsAtTheDistanceOfThePrintLength) {
  Run([] {
    SetSetting(kPauseDistanceEx2, 30);
    struct Case {
      uint32_t length;
      uint32_t ramp;
      uint32_t stop;  // steps
    };
    const Case cases[] = {
        {2394, 100, 954 - 100},                                                 // "Dist.Ex1[mm]" 55
        {2406, 100, 954 - 100}, {2407, 100, 1127 - 100},                        // "Distance[mm]" 65
        {1194, 100, 520 - 100},                                                 // "Dist.Ex2[mm]" 30
        {1206, 100, 520 - 100}, {1193, 100, 1127 - 100}, {2394, 600, 954 / 2},  // shorter than two ramps
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.length << " ramp " << c.ramp);
      ArmPauseControl(1, c.ramp, kWindow, 0, c.length);
      StartPauseControl();
      g_StpSlitter.SetCountdown(kWindow - (c.stop - 1));
      EXPECT_EQ(PollPauseControl(), 1u);
      g_StpSlitter.SetCountdown(kWindow - c.stop);
      EXPECT_EQ(PollPauseControl(), 2u);
      StopPauseControl();
    }
    ArmPauseControl(0, 100, kWindow, 0, 2394);  // not a slit-range job
    StartPauseControl();
    g_StpSlitter.SetCountdown(0);
    EXPECT_EQ(PollPauseControl(), 0u);
    SetSetting(kPauseDistanceEx2, 65);
  });
}

// After the stop the stepper waits the length's time, then runs again.
TEST_F(PrintOptions, PauseWaitsItsTimeThenRestartsTheStepper) {
  Run([&] {
    ArmPauseControl(1, 100, kWindow, 0, 1200);  // "Wait Ex2[ms]" 250
    StartPauseControl();
    g_StpSlitter.SetCountdown(0);
    EXPECT_EQ(PollPauseControl(), 2u);
    EXPECT_EQ(PollPauseControl(), 3u);
    const uint32_t start = g_cMsTimeBase.GetTickMs();
    while (PollPauseControl() == 3u) {
    }
    const uint32_t waited = g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs());
    EXPECT_GE(waited, 249u);
    EXPECT_LE(waited, 252u);
    EXPECT_TRUE(board().steppers().Running(1));
    StopSecondFeedStepper();
  });
}

// The extra feed is added only to a slit-range job with the option on,
// and pulled back before the cut.
TEST_F(PrintOptions, ExtraFeedIsAddedThenPulledBack) {
  Run([&] {
    EXPECT_EQ(PrepareExtraFeed(1), 0u);  // off by default
    SetSetting(kExtraEnabled, 1);
    EXPECT_EQ(PrepareExtraFeed(0), 0u);
    EXPECT_EQ(RetractExtraFeed(), 0u);
    EXPECT_EQ(PrepareExtraFeed(1), 600u);
    ASSERT_EQ(SeqMoveHProll(2, 0), 0);
    const double edge = board().paper_path().LeadingEdge();
    EXPECT_EQ(RetractExtraFeed(), 0u);
    EXPECT_NEAR(board().paper_path().LeadingEdge(), edge - 600, 2.0);
    SetSetting(kExtraEnabled, 0);
    ASSERT_EQ(SeqMoveHProll(0, 0), 0);
  });
}

// The slit pinch goes up once the second stepper ran the distance; a
// trigger never reached stops nothing that moves.
TEST_F(PrintOptions, RollersRiseAfterTheirDistance) {
  Run([&] {
    SetSetting(kRaiseEnabled, 1);
    ASSERT_EQ(SeqMoveSlitPinch(2, 0), 0);
    ArmRaiseRollers(1, kWindow, 0);
    const uint32_t trigger = OptionMmToSteps(60, 0);  // "Distance[mm]" 60
    EXPECT_EQ(trigger, 1040u);
    g_StpSlitter.SetCountdown(kWindow - (trigger - 1));
    EXPECT_EQ(PollRaiseRollers(), 1u);
    g_StpSlitter.SetCountdown(kWindow - trigger);
    EXPECT_EQ(PollRaiseRollers(), 2u);
    EXPECT_EQ(FinishRaiseRollers(), 0u);
    EXPECT_TRUE(board().mechanics().Level(Mechanics::Sensor::kSlitPinchUp));

    ArmRaiseRollers(1, kWindow, 0);
    g_StpSlitter.SetCountdown(kWindow);
    EXPECT_EQ(PollRaiseRollers(), 1u);
    EXPECT_EQ(FinishRaiseRollers(), 0u);
    SetSetting(kRaiseEnabled, 0);
  });
}

// None of the options' settings is stored: a start-up brings the defaults.
TEST_F(PrintOptions, SettingsReturnToTheirDefaultsAfterARestart) {
  const uint32_t numbers[] = {kKnockEnabled, kKnockLength,      kKnockCycle,  kExtraEnabled,
                              kExtraLength,  kPauseDistanceEx2, kRaiseEnabled};
  std::vector<int32_t> defaults;
  Run([&] {
    for (uint32_t number : numbers) {
      int32_t value = 0;
      SettingByNumber(number)->GetDefault(&value);
      defaults.push_back(value);
      int32_t max = 0;
      SettingByNumber(number)->GetMax(&max);
      SettingByNumber(number)->Set(max);
    }
  });
  ASSERT_TRUE(bench_->Reboot());
  Run([&] {
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
      EXPECT_EQ(SettingValue(numbers[i]), defaults[i]) << numbers[i];
    }
    Prepare();
  });
}

}  // namespace
#endif

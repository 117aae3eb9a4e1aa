// The steppers on the simulated pulse generators: ramps walked pulse by
// pulse in the step interrupt, constant runs, stops and the driver bits.
#include "firmware/driver/stepper.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/base/model.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/time_base.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kMicro;
using vcpu::kMilli;

constexpr int kFeedPulsePin = 3;  // GP0[3]

// Times of the paper-feed stepper's step interrupts (falling edges).
struct PulseLog {
  explicit PulseLog(board::Board& b) {
    b.gpio().OnLevelChange(kFeedPulsePin, [this](bool level) {
      if (!level) times.push_back(vcpu::TheCpu().Now());
    });
  }
  // Nanoseconds a half period of the 60 MHz generator makes a whole pulse.
  static double PulseNanos(uint32_t half_period) { return half_period * 2 * 1000.0 / 60.0; }
  std::vector<vcpu::Nanos> times;
};

uint32_t State(const CStpmtr& s) {
  uint32_t state = 0;
  s.GetState(&state);
  return state;
}

void WaitWhileRunning(const CStpmtr& s) {
  while (State(s) != kStpStopped && State(s) != kStpConstant) WaitUs(100);
}

TEST(Stepper, RampMoveWalksUpHoldsTheTopAndWalksDown) {
  fwtest::TaskBench bench;
  PulseLog log(bench.board());
  std::vector<uint32_t> up, down;
  ASSERT_TRUE(bench.Run([&] {
    drvtest::PrepareSteppers();
    ASSERT_EQ(g_cRampPaperFeedBackUp.SetTimerValues(700, 2600, 149), 0);    // 247 entries
    ASSERT_EQ(g_cRampPaperFeedBackDown.SetTimerValues(700, 2600, 100), 0);  // fewer
    uint32_t *up_table, *down_table, up_count, down_count;
    g_cRampPaperFeedBackUp.GetTable(&up_table);
    g_cRampPaperFeedBackDown.GetTable(&down_table);
    g_cRampPaperFeedBackUp.GetCount(&up_count);
    g_cRampPaperFeedBackDown.GetCount(&down_count);
    up.assign(up_table, up_table + CRampTable::kEntries);
    down.assign(down_table, down_table + down_count + 1);
    constexpr uint32_t kSteps = 600;
    ASSERT_EQ(g_StpFeed.StartRampMove(up_table, down_table, up_count, down_count, 0, 1, kSteps, 0), 0);
    // The move has ended when the stepper runs on at the start rate: stop it
    // at the last step, as the feed position counter does.
    while (true) {
      uint32_t remaining = 1;
      g_StpFeed.GetRemaining(&remaining);
      if (remaining == 0) break;
      WaitUs(50);
    }
    g_StpFeed.Stop();
  }));
  const uint32_t U = 246;
  const uint32_t D = static_cast<uint32_t>(down.size()) - 1;
  const uint32_t N = 600;
  ASSERT_EQ(log.times.size(), N);
  EXPECT_EQ(bench.board().steppers().Pulses(0), N);
  // Pulse i (1-based) comes a whole period of: up[i-1] while accelerating,
  // the top entry while holding, and down[N - i + 1] once the remaining
  // steps have reached the down count.
  for (uint32_t i = 2; i <= N; ++i) {
    uint32_t half;
    if (i <= U + 1) {
      half = up[i - 1];
    } else if (i <= N - D + 1) {
      half = up[U];
    } else {
      half = down[N - i + 1];
    }
    ASSERT_NEAR(static_cast<double>(log.times[i - 1] - log.times[i - 2]), PulseLog::PulseNanos(half), 1.0) << i;
  }
}

TEST(Stepper, ShortMoveTurnsRoundOnTheEntriesItUsed) {
  fwtest::TaskBench bench;
  PulseLog log(bench.board());
  std::vector<uint32_t> table;
  ASSERT_TRUE(bench.Run([&] {
    drvtest::PrepareSteppers();
    ASSERT_EQ(g_cRampFeedSearch.SetTimerValues(700, 2600, 149), 0);
    uint32_t* entries;
    g_cRampFeedSearch.GetTable(&entries);
    table.assign(entries, entries + 247);
    // 100 steps with a 246-entry ramp each way: triangular.
    ASSERT_EQ(g_StpFeed.StartRampMove(entries, entries, 246, 246, 0, 1, 100, 0), 0);
    WaitWhileRunning(g_StpFeed);
    uint32_t index = 99;
    g_StpFeed.GetRampIndex(&index);
    EXPECT_EQ(index, 0u);  // back on the first entry
    g_StpFeed.Stop();
  }));
  // Up to entry 51 (the tick that finds the remaining steps reached turns
  // round after one more step up), then back down along the same entries.
  ASSERT_EQ(log.times.size(), 102u);
  for (uint32_t i = 2; i <= 102; ++i) {
    const uint32_t entry = i <= 52 ? i - 1 : 103 - i;
    ASSERT_NEAR(static_cast<double>(log.times[i - 1] - log.times[i - 2]), PulseLog::PulseNanos(table[entry]), 1.0) << i;
  }
}

TEST(Stepper, RampWithoutLimitHoldsTheTopUntilToldToDecelerate) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    drvtest::PrepareSteppers();
    ASSERT_EQ(g_cRampFeedSearch.SetTimerValues(700, 2600, 149), 0);
    uint32_t *table, top;
    g_cRampFeedSearch.GetTable(&table);
    g_cRampFeedSearch.GetCount(&top);
    struct Case {
      int32_t (CStpmtr::*decelerate)();
      uint32_t end_state;
    };
    const Case cases[] = {{&CStpmtr::BeginDecel, kStpConstant}, {&CStpmtr::BeginDecelStop, kStpStopped}};
    for (const Case& c : cases) {
      ASSERT_EQ(g_StpFeed.StartRamp(table, top, 0, 1, 0, 0), 0);
      WaitMs(400);
      EXPECT_EQ(State(g_StpFeed), kStpTop);
      EXPECT_EQ(bench.board().steppers().HalfPeriod(0), table[top]);
      (g_StpFeed.*c.decelerate)();
      WaitMs(400);
      EXPECT_EQ(State(g_StpFeed), c.end_state);
      EXPECT_EQ(bench.board().steppers().HalfPeriod(0), table[0]);  // back at the start rate
      EXPECT_EQ(bench.board().steppers().Running(0), c.end_state == kStpConstant);
      g_StpFeed.Stop();
    }
    // Ramp mode 1 holds the first entry.
    ASSERT_EQ(g_StpFeed.StartRamp(table, top, 0, 1, 0, 1), 0);
    WaitMs(50);
    EXPECT_EQ(State(g_StpFeed), kStpRampHeld);
    EXPECT_EQ(bench.board().steppers().HalfPeriod(0), table[0]);
    g_StpFeed.Stop();
    // Stopping during the acceleration walks back down the entries used.
    ASSERT_EQ(g_StpFeed.StartRamp(table, top, 0, 1, 0, 0), 0);
    WaitMs(30);
    EXPECT_EQ(State(g_StpFeed), kStpAccel);
    EXPECT_EQ(g_StpFeed.DecelAndStop(), 0);
    EXPECT_EQ(State(g_StpFeed), kStpStopped);
    EXPECT_EQ(bench.board().steppers().HalfPeriod(0), table[0]);
  }));
}

TEST(Stepper, ConstantRunsAtHalfTheGeneratorPeriod) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    drvtest::PrepareSteppers();
    EXPECT_EQ(g_StpFeed.StartConstant(1000, 1, 2, 0), 0);
    EXPECT_EQ(bench.board().steppers().HalfPeriod(0), 30000u);
    EXPECT_FALSE(bench.board().steppers().Forward(0));
    EXPECT_EQ(bench.board().steppers().Level(0), 2u);
    WaitMs(100);
    EXPECT_NEAR(static_cast<double>(bench.board().steppers().PulsesSinceStart(0)), 100.0, 1.0);
    EXPECT_EQ(g_StpFeed.Stop(), 0);
    EXPECT_FALSE(bench.board().steppers().Running(0));
    // No rate, no period: refused before anything moves.
    EXPECT_EQ(g_StpFeed.StartConstant(0, 0, 1, 0), -1);
    EXPECT_FALSE(bench.board().steppers().Running(0));
  }));
}

TEST(Stepper, DriverBitsPowerAndHold) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    g_cUsTimeBase.InitUsTimer();
    auto& model = bench.board().steppers();
    EXPECT_TRUE(model.InReset(0));  // held in reset from construction
    EXPECT_EQ(g_StpFeed.ResetDriver(), 0);
    EXPECT_FALSE(model.InReset(0));
    EXPECT_EQ(g_StpFeed.SetDirection(2), -2);
    EXPECT_EQ(g_StpFeed.SetCurrent(4), -2);
    EXPECT_EQ(g_StpFeed.SetPower(2), -2);
    EXPECT_EQ(g_StpFeed.SetAuxBit(2), -2);
    EXPECT_EQ(g_StpFeed.SetDirection(0), 0);
    EXPECT_TRUE(model.Forward(0));
    EXPECT_EQ(g_StpFeed.SetDirection(1), 0);
    EXPECT_FALSE(model.Forward(0));
    EXPECT_EQ(g_StpFeed.SetCurrent(3), 0);
    EXPECT_EQ(model.Level(0), 3u);

    // Power waits for the hold-off time after a stop.
    g_StpFeed.Stop();
    const vcpu::Nanos stopped = vcpu::TheCpu().Now();
    EXPECT_EQ(g_StpFeed.PowerOn(), 0);
    EXPECT_GE(vcpu::TheCpu().Now() - stopped, 50 * kMilli);
    EXPECT_TRUE(model.Powered());
    uint32_t fan = kFanOff;
    g_StepperFan.GetState(&fan);
    EXPECT_EQ(fan, kFanRunning);
    EXPECT_EQ(g_StpFeed.StopAndHold(), 0);
    EXPECT_FALSE(model.Powered());
    g_StepperFan.GetState(&fan);
    EXPECT_EQ(fan, kFanOff);
    uint32_t state = 0;
    g_StpFeed.GetState(&state);
    EXPECT_EQ(state, kStpHolding);

#if !MODEL_5310
    // The slitter's driver is powered from the paper-feed channel.
    EXPECT_EQ(g_StpSlitter.PowerOn(), 0);
    EXPECT_FALSE(model.Powered());
    g_StepperFan.GetState(&fan);
    EXPECT_EQ(fan, kFanOff);
    EXPECT_EQ(g_StpSlitter.StartConstant(2000, 0, 1, 0), 0);
    const vcpu::Nanos started = vcpu::TheCpu().Now();
    WaitMs(10);
    const double pulses_in_time = static_cast<double>(vcpu::TheCpu().Now() - started) * 2000 / vcpu::kSecond;
    EXPECT_NEAR(static_cast<double>(model.Pulses(1)), pulses_in_time, 1.0);
    g_StpSlitter.Stop();
#endif
  }));
}

TEST(Stepper, StepLimitAndCountdownCountDown) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    drvtest::PrepareSteppers();
    g_StpFeed.SetCountdown(30);
    ASSERT_EQ(g_StpFeed.StartConstant(5000, 0, 1, 50), 0);
    WaitUs(6000);  // 30 steps
    uint32_t remaining = 0, countdown = 0;
    g_StpFeed.GetRemaining(&remaining);
    g_StpFeed.GetCountdown(&countdown);
    EXPECT_NEAR(remaining, 20, 1);
    EXPECT_EQ(countdown, 0u);
    g_StpFeed.Stop();
  }));
}

}  // namespace

// The state LEDs over virtual time: each class's panel pattern (steady,
// blinking, alternating) and colour (off, steady, flickering), ticked as the
// LED task ticks them.
#include "firmware/core/state_led.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/base/model.h"
#include "platform/board/output_monitor.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"
#include "tests/support/fw_bench.h"

namespace {

using board::OutputMonitor;
using vcpu::kMilli;

void DrivePanelLedPins() {
  constexpr uint32_t kGpio67Dir = 0x01E26088;
  board::RegWrite32(kGpio67Dir, board::RegRead32(kGpio67Dir) & ~(1u << 6 | 1u << 8));
}

uint32_t ValueAt(const std::vector<OutputMonitor::Change>& history, vcpu::Nanos t) {
  uint32_t value = 0;
  for (const OutputMonitor::Change& change : history) {
    if (change.time > t) break;
    value = change.value;
  }
  return value;
}

// The LED task's passes: a tick, then a sleep of the period, at least 100 ms.
std::vector<vcpu::Nanos> TickLikeTheLedTask(int passes) {
  std::vector<vcpu::Nanos> ticks;
  for (int i = 0; i < passes; ++i) {
    ticks.push_back(vcpu::TheCpu().Now());
    uint32_t period = 0;
    g_cStateLed.Tick(&period);
    dly_tsk(period < 100 ? 100 : period);
  }
  return ticks;
}

struct PatternCase {
  int32_t error_class;
  uint32_t power_mode, error_mode, power_phase, error_phase;
  uint32_t period_ms;
  uint32_t red, green, blue, color_mode;
};

uint32_t PanelLit(uint32_t mode, uint32_t phase, bool odd_tick) {
  if (mode == 0) return 1;
  if (mode == 1) return 0;
  return (odd_tick ? phase == 0 : phase != 0) ? 1 : 0;
}

uint32_t ColorDuty(uint32_t mode, uint32_t duty, bool odd_tick) {
  if (mode == 1) return duty;
  if (mode == 2 && odd_tick) return duty;
  return 0;
}

TEST(StateLed, PatternsPerClassOverTime) {
  std::vector<PatternCase> cases = {
      {0, 0, 0, 0, 0, 500, 0, 0, 0, 0},    // control error: both steady
      {1, 2, 0, 0, 0, 100, 0, 0, 0, 0},    // mechanism: power blinks fast
      {3, 0, 2, 0, 0, 100, 25, 0, 0, 2},   // jam: error blinks fast, red flickers
      {5, 0, 2, 0, 0, 100, 25, 25, 0, 2},  // ribbon error: yellow flickers
      {6, 0, 2, 0, 0, 500, 25, 0, 25, 1},  // incorrect ribbon: magenta
      {8, 2, 2, 0, 1, 500, 0, 0, 0, 0},    // cover close error: alternate
      {9, 2, 2, 0, 0, 500, 0, 0, 25, 1},   // cover open: together, blue
      {11, 0, 1, 0, 0, 500, 0, 0, 0, 0},   // no row: the default
  };
  if (kModel5310) {
    cases.push_back({10, 0, 1, 0, 0, 500, 0, 0, 0, 0});  // no trim tray: the default
  } else {
    cases.push_back({10, 0, 2, 0, 0, 500, 0, 25, 0, 1});
  }
  for (const PatternCase& c : cases) {
    fwtest::TaskBench bench;
    std::vector<vcpu::Nanos> ticks;
    ASSERT_TRUE(bench.Run([&] {
      DrivePanelLedPins();
      g_cStateLed.ShowClass(c.error_class);
      ticks = TickLikeTheLedTask(6);
    }));
    const OutputMonitor& outputs = bench.board().outputs();
    for (size_t i = 1; i < ticks.size(); ++i) {
      // The kernel's delay ends on its millisecond tick.
      EXPECT_NEAR(static_cast<double>(ticks[i] - ticks[i - 1]), static_cast<double>(c.period_ms * kMilli), 1.0 * kMilli)
          << c.error_class;
    }
    for (size_t i = 0; i < ticks.size(); ++i) {
      const bool odd = i % 2 == 0;  // the first tick is tick 1
      const vcpu::Nanos t = ticks[i] + kMilli;
      const char* at = odd ? "odd tick" : "even tick";
      EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kPowerLed), t), PanelLit(c.power_mode, c.power_phase, odd))
          << "class " << c.error_class << " power, " << at;
      EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kErrorLed), t), PanelLit(c.error_mode, c.error_phase, odd))
          << "class " << c.error_class << " error, " << at;
      EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kRedLed), t), ColorDuty(c.color_mode, c.red, odd))
          << "class " << c.error_class << " red, " << at;
      EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kGreenLed), t), ColorDuty(c.color_mode, c.green, odd))
          << "class " << c.error_class << " green, " << at;
      EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kBlueLed), t), ColorDuty(c.color_mode, c.blue, odd))
          << "class " << c.error_class << " blue, " << at;
    }
  }
}

TEST(StateLed, UnknownKeyShowsTheDefaultRow) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    g_cStateLed.ShowStateLed(9);
    EXPECT_EQ(g_cStateLed.GetStateKey(), 9);
    g_cStateLed.ShowStateLed(11);
    EXPECT_EQ(g_cStateLed.GetStateKey(), -1);
  }));
  EXPECT_EQ(bench.board().outputs().Value(OutputMonitor::kBlueLed), 0u);
}

TEST(StateLed, PanelModesKeepOrLeaveTheLeds) {
  fwtest::TaskBench bench;
  std::vector<vcpu::Nanos> ticks;
  ASSERT_TRUE(bench.Run([&] {
    DrivePanelLedPins();
    g_cStateLed.SetPanelLeds(kPanelLedOn, kPanelLedBlink);
    TickLikeTheLedTask(1);  // the error LED lit on the odd tick
    // Blinking again does not restart the blink; mode 3 leaves the LED.
    g_cStateLed.SetPanelLeds(kPanelLedBlink, kPanelLedBlink);
    g_cStateLed.SetPanelLeds(kPanelLedKeep, kPanelLedKeep);
    ticks = TickLikeTheLedTask(2);
  }));
  const OutputMonitor& outputs = bench.board().outputs();
  // Both blink in phase from here: even tick unlit, odd tick lit.
  EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kPowerLed), ticks[0] + kMilli), 0u);
  EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kErrorLed), ticks[0] + kMilli), 0u);
  EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kPowerLed), ticks[1] + kMilli), 1u);
  EXPECT_EQ(ValueAt(outputs.History(OutputMonitor::kErrorLed), ticks[1] + kMilli), 1u);
  // The error LED went dark only at the even tick: it kept blinking.
  const auto& error = outputs.History(OutputMonitor::kErrorLed);
  EXPECT_EQ(ValueAt(error, ticks[0] - kMilli), 1u);
}

}  // namespace

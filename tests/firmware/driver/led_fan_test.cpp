// The panel LEDs on their active-low port bits, the colour LED's duty on its
// FPGA channel, and the fans' run-time supervision.
#include <gtest/gtest.h>

#include "firmware/core/parameter_table.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/led.h"
#include "firmware/panel/lcd.h"
#include "platform/board/output_monitor.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"
#include "tests/support/fw_bench.h"
#include "tests/support/panel_screen.h"

namespace {

using board::OutputMonitor;
using vcpu::kMilli;
using vcpu::kSecond;

// The panel LED lines as outputs, as the board set-up leaves them.
void DrivePanelLedPins() {
  // A cleared direction bit makes the pin an output, so the mask drops bits 6 and 8. Reading the
  // register first keeps the direction of the other pins that share it.
  constexpr uint32_t kGpio67Dir = 0x01E26088;
  board::RegWrite32(kGpio67Dir, board::RegRead32(kGpio67Dir) & ~(1u << 6 | 1u << 8));
}

uint32_t LedState(const CLed& led) {
  uint32_t state = 0;
  led.GetState(&state);
  return state;
}

// The monitor reports the logical state, 1 for lit, while the GPIO level is the electrical one.
// Checking both after Off, value 0 with the pin high, pins down the active-low wiring.
TEST(PortLed, LitByTheLowLevel) {
  fwtest::TaskBench bench;
  OutputMonitor& outputs = bench.board().outputs();
  ASSERT_TRUE(bench.Run([&] {
    DrivePanelLedPins();
    EXPECT_EQ(outputs.Value(OutputMonitor::kPowerLed), 1u) << "constructed on";
    g_PowerLed.Off();
    EXPECT_EQ(outputs.Value(OutputMonitor::kPowerLed), 0u);
    EXPECT_TRUE(bench.board().gpio().Level(OutputMonitor::kPowerLedPin));
    g_PowerLed.On();
    EXPECT_EQ(outputs.Value(OutputMonitor::kPowerLed), 1u);
    EXPECT_EQ(LedState(g_PowerLed), static_cast<uint32_t>(kLedOn));
  }));
}

// SetFlicker only records the mode: the LED was off and its output stays 0 until ShowPhase or
// ShowAntiPhase is called. With phase 0, ShowPhase lights and ShowAntiPhase darkens; with phase 1,
// ShowPhase darkens. Two LEDs given opposite phases would therefore alternate under the same call.
TEST(PortLed, FlickerLeavesTheOutputToThePhaseOperations) {
  fwtest::TaskBench bench;
  OutputMonitor& outputs = bench.board().outputs();
  ASSERT_TRUE(bench.Run([&] {
    DrivePanelLedPins();
    g_ErrorLed.Off();
    g_ErrorLed.SetFlicker();
    EXPECT_EQ(outputs.Value(OutputMonitor::kErrorLed), 0u);
    g_ErrorLed.ShowPhase();  // phase 0: lit
    EXPECT_EQ(outputs.Value(OutputMonitor::kErrorLed), 1u);
    g_ErrorLed.ShowAntiPhase();
    EXPECT_EQ(outputs.Value(OutputMonitor::kErrorLed), 0u);
    g_ErrorLed.SetPhase(1);
    g_ErrorLed.ShowPhase();
    EXPECT_EQ(outputs.Value(OutputMonitor::kErrorLed), 0u);
    EXPECT_EQ(LedState(g_ErrorLed), static_cast<uint32_t>(kLedFlicker));
    g_ErrorLed.Toggle();  // a flickering LED toggles on
    EXPECT_EQ(LedState(g_ErrorLed), static_cast<uint32_t>(kLedOn));
    EXPECT_EQ(outputs.Value(OutputMonitor::kErrorLed), 1u);
    g_ErrorLed.Toggle();
    EXPECT_EQ(LedState(g_ErrorLed), static_cast<uint32_t>(kLedOff));
  }));
}

TEST(ColorLed, DutyOnTheChannel) {
  fwtest::TaskBench bench;
  board::Fpga& fpga = bench.board().fpga();
  OutputMonitor& outputs = bench.board().outputs();
  ASSERT_TRUE(bench.Run([&] {
    // Channel register 0x2A holds the cycle and 0x3A the on-time, in the same unit: 50 percent of
    // 2344 is 1172, and at 100 percent the two are equal.
    EXPECT_EQ(g_ColorLedG.DriveDuty(50), 0);
    EXPECT_EQ(fpga.Stored(0x2A), 2344);
    EXPECT_EQ(fpga.Stored(0x3A), 1172);
    EXPECT_EQ(outputs.Value(OutputMonitor::kGreenLed), 50u);
    EXPECT_EQ(g_ColorLedG.DriveDuty(100), 0);
    EXPECT_EQ(fpga.Stored(0x3A), 2344);
    EXPECT_EQ(g_ColorLedG.DriveOff(), 0);
    EXPECT_EQ(outputs.Value(OutputMonitor::kGreenLed), 0u);

    // OnWithDuty acts only on an LED that is off. The later request for 80 is dropped and the
    // output stays at 25, so a new duty needs an Off first.
    EXPECT_EQ(g_ColorLedB.OnWithDuty(25), 0);
    EXPECT_EQ(outputs.Value(OutputMonitor::kBlueLed), 25u);
    g_ColorLedB.OnWithDuty(80);  // already on: unchanged
    EXPECT_EQ(outputs.Value(OutputMonitor::kBlueLed), 25u);
    g_ColorLedB.Off();
    EXPECT_EQ(outputs.Value(OutputMonitor::kBlueLed), 0u);
    EXPECT_EQ(outputs.Value(OutputMonitor::kGreenLed), 0u);

    // Driven on at the settings' timing, the LED keeps its state.
    SettingByNumber(kSettingCycleG)->Set(2000);
    // The on-time setting sits three numbers after the cycle setting. An on-time of 500 in a cycle
    // of 2000 gives the 25 percent expected below.
    SettingByNumber(kSettingCycleG + 3)->Set(500);  // "OnTime G:       "
    EXPECT_EQ(g_ColorLedG.DriveOn(), 0);
    EXPECT_EQ(fpga.Stored(0x2A), 2000);
    EXPECT_EQ(fpga.Stored(0x3A), 500);
    EXPECT_EQ(outputs.Value(OutputMonitor::kGreenLed), 25u);
    // Preset to a value that is no expected state, so a GetState that wrote nothing would fail the
    // check. DriveOn lights the output without recording it, hence kLedOff here.
    uint32_t state = 9;
    g_ColorLedG.GetState(&state);
    EXPECT_EQ(state, static_cast<uint32_t>(kLedOff));
    g_ColorLedG.DriveOff();
  }));
}

uint32_t FanState(const CFanCrutch& fan) {
  uint32_t state = 0;
  fan.GetState(&state);
  return state;
}

// Two fans switched on together: the first rests and then stops; the second
// is switched on again during its rest and runs at once.
TEST(Fan, RestsAfterSixHundredSecondsOfRunning) {
  // Supervision happens in Tick, so the body has to keep calling it, and the 700 s allowed for the
  // run must cover the 600 s of running plus the rest.
  fwtest::TaskBench bench;
  OutputMonitor& outputs = bench.board().outputs();
  ASSERT_TRUE(bench.Run(
      [&] {
        g_HeadFan1.On();
        g_IntakeFan.On();
        // The delay is in milliseconds, so the second On comes 300 s into the run. If it restarted
        // the count, the fan would run about 900 s and miss the upper bound checked at the end.
        dly_tsk(300 * 1000);
        g_HeadFan1.On();  // a running fan keeps the start of its run
        while (FanState(g_HeadFan1) == kFanRunning) {
          g_HeadFan1.Tick();
          g_IntakeFan.Tick();
          dly_tsk(100);
        }
        EXPECT_EQ(FanState(g_HeadFan1), static_cast<uint32_t>(kFanResting));
        // This has to be an ASSERT: the On below is meant to hit a resting fan, and without that
        // state the rest of the body would prove nothing.
        ASSERT_EQ(FanState(g_IntakeFan), static_cast<uint32_t>(kFanResting));
        EXPECT_EQ(outputs.Value(OutputMonitor::kIntakeFan), 0u);
        g_IntakeFan.On();
        EXPECT_EQ(FanState(g_IntakeFan), static_cast<uint32_t>(kFanRunning));
        EXPECT_EQ(outputs.Value(OutputMonitor::kIntakeFan), 1u);
        // Both fans are ticked while the first one's rest runs out. The intake fan must still be
        // running afterwards, which shows that On during a rest discards the old rest timing.
        while (FanState(g_HeadFan1) == kFanResting) {
          g_HeadFan1.Tick();
          g_IntakeFan.Tick();
          dly_tsk(100);
        }
        EXPECT_EQ(FanState(g_HeadFan1), static_cast<uint32_t>(kFanOff));
        EXPECT_EQ(FanState(g_IntakeFan), static_cast<uint32_t>(kFanRunning)) << "a fresh run";
      },
      700 * kSecond));
  // The history outlives the task body, so the on and off times can be compared here.
  const auto& history = outputs.History(OutputMonitor::kHeadFan1);
  ASSERT_EQ(history.size(), 3u);  // off at start, on, rested
  EXPECT_EQ(history[1].value, 1u);
  EXPECT_EQ(history[2].value, 0u);
  const vcpu::Nanos ran = history[2].time - history[1].time;
  // The fan stops at the first Tick that finds more than 600 s elapsed. With a tick about every
  // 100 ms, the stop may come a little late but stays inside the 200 ms margin.
  EXPECT_GT(ran, 600 * kSecond);
  EXPECT_LT(ran, 600 * kSecond + 200 * kMilli);
  EXPECT_EQ(outputs.Value(OutputMonitor::kHeadFan2), 0u);
}

TEST(Fan, RibbonOutputSwitchesItsOwnBit) {
  fwtest::TaskBench bench;
  OutputMonitor& outputs = bench.board().outputs();
  ASSERT_TRUE(bench.Run([&] {
    // Head fan 2 is the witness: it is switched on first and must still be on after the ribbon
    // output has gone on and off.
    g_HeadFan2.On();
    g_RibbonCrutch.On();
    EXPECT_EQ(outputs.Value(OutputMonitor::kRibbonCrutch), 1u);
    g_RibbonCrutch.Off();
    EXPECT_EQ(outputs.Value(OutputMonitor::kRibbonCrutch), 0u);
    EXPECT_EQ(outputs.Value(OutputMonitor::kHeadFan2), 1u);
  }));
}

// The device screens: each key is pressed while the screen waits; Clear leaves.
TEST(PortLed, ScreenStepsOffOnFlickerAndToggles) {
  // TestScreen blocks in the task while this thread of the test presses keys and reads the line.
  // The LED is switched off beforehand so that the first text is known.
  fwtest::PanelScreen screen(
      [] {
        DrivePanelLedPins();
        g_PowerLed.Off();
        EXPECT_EQ(g_PowerLed.TestScreen(), 0);
      },
      fwtest::BenchOptions());
  EXPECT_EQ(screen.Line(), "Power LED :  OFF");
  // Enter steps through off, on, flicker and back to off, while Menu toggles, here from off to on.
  // The order matters because a step starts from the state the previous one left.
  const struct {
    uint32_t raw_key;
    const char* line;
  } steps[] = {
      {fwtest::kRawEnter, "Power LED :   ON"},
      {fwtest::kRawEnter, "Power LED :FLICK"},
      {fwtest::kRawEnter, "Power LED :  OFF"},
      {fwtest::kRawMenu, "Power LED :   ON"},
  };
  for (const auto& step : steps) {
    screen.Press(step.raw_key);
    EXPECT_EQ(screen.Line(), step.line);
  }
  EXPECT_EQ(LedState(g_PowerLed), static_cast<uint32_t>(kLedOn));
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(Fan, ScreenSwitchesTheFan) {
  fwtest::PanelScreen screen(
      [] {
        // The label is put on the line before the screen opens; the expected texts keep it and
        // show the state at the right end.
        g_cLcd.WriteText("Head Fan 1      ", 0, 16);
        EXPECT_EQ(g_HeadFan1.TestScreen(), 0);
      },
      fwtest::BenchOptions());
  EXPECT_EQ(screen.Line(), "Head Fan 1  :OFF");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Head Fan 1   :ON");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Head Fan 1  :OFF");
  EXPECT_EQ(screen.bench().board().outputs().Value(OutputMonitor::kHeadFan1), 0u);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

}  // namespace

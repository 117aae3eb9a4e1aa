// The service screens of the board's devices, each on the simulated device
// it shows: keys are pressed while the screen waits; Clear leaves.
#include "firmware/panel/device_screens.h"

#include <gtest/gtest.h>

#include <string>

#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/color_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/led.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "platform/board/output_monitor.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"
#include "tests/support/panel_screen.h"

namespace {

using board::ColorSensor;
using board::Msp430;
using board::OutputMonitor;
using fwtest::PanelLine;
using vcpu::kMilli;

// TestScreen blocks until its key comes, so everything that happens during the screen is arranged
// beforehand. At 300 ms a callback saves the line and switches the input off, and the Clear at 900
// ms leaves the screen time to redraw. The line saved on the way and the line left at the end
// together show that the input is read again while the screen waits.
TEST(DeviceScreens, BinarySensorShowsTheLiveStateUntilClear) {
  fwtest::TaskBench bench;
  using namespace fwtest;
  // The input is on before the screen opens, so the first text must already be ON.
  drvtest::SetSensorInput(bench.board(), 2, true);  // "CutterR" on
  std::string shown_on;
  ASSERT_TRUE(bench.Run([&] {
    vcpu::TheCpu().ScheduleIn(300 * vcpu::kMilli, [&] {
      shown_on = PanelLine();
      drvtest::SetSensorInput(bench.board(), 2, false);
    });
    PressKeys({kRawClear}, 900 * vcpu::kMilli);
    EXPECT_EQ(g_SensorCutterR.TestScreen(), 0);
    EXPECT_EQ(PanelLine(), "CutterR     :OFF");
  }));
  EXPECT_EQ(shown_on, "CutterR      :ON");
}

// The three screens run one after another in a single job, each with its own Clear queued just
// before it. The line is read after TestScreen has returned, so it is the last text the screen
// drew.
TEST(DeviceScreens, AdSensorShowsVoltsOrDegreesUntilAKey) {
  fwtest::TaskBench bench;
  Msp430& msp = bench.board().coprocessor();
  // Without noise a fixed analogue level gives one fixed reading, which the exact text comparisons
  // depend on.
  msp.SetNoise(0);
  // 1023 is the top of the scale and has to show as the full 3.30V.
  msp.SetAnalog(Msp430::kThv, 1023);
  msp.SetAnalog(Msp430::kEnvTherm, 512);
  msp.SetAnalog(Msp430::kFHeadTherm, 900);
  ASSERT_TRUE(bench.Run([&] {
    drvtest::OpenSpiAndStartUsTimer();
    fwtest::PressKeys({fwtest::kRawClear}, 700 * kMilli);
    EXPECT_EQ(g_AdThv.TestScreen(), 0);
    EXPECT_EQ(PanelLine(), "THV        3.30V");
    fwtest::PressKeys({fwtest::kRawClear}, 700 * kMilli);
    EXPECT_EQ(g_AdEnvTherm.TestScreen(), 0);
    EXPECT_EQ(PanelLine(), "E.Therm 024.989C");  // 25589 / 1024
    fwtest::PressKeys({fwtest::kRawClear}, 700 * kMilli);
    EXPECT_EQ(g_AdFHeadTherm.TestScreen(), 0);
    EXPECT_EQ(PanelLine(), "FH.Therm-19.279C");  // -19170 / 1024
  }));
}

// The threshold reaches the line in hundredths of a volt with the remainder dropped: 5120 / 19 =
// 269, shown as 2.69V. Only the text from column 11 on is compared, which leaves the label out.
TEST(DeviceScreens, ColorSensorShowsTheThresholdAsAVoltage) {
  fwtest::TaskBench bench;
  bench.board().coprocessor().SetNoise(0);
  ASSERT_TRUE(bench.Run([&] {
    drvtest::OpenSpiAndStartUsTimer();
    fwtest::PressKeys({fwtest::kRawClear}, 50 * kMilli);
    EXPECT_EQ(g_ColorSensorB.TestScreen(), 0);
    EXPECT_EQ(PanelLine().substr(11), "2.69V");  // 512 x 10 / 19
    // The count behind the second voltage is twice this gain: 2 x 154 = 308, and 3080 / 19 = 162,
    // shown as 1.62V. It must be set before the screen opens.
    g_ColorSensorR.SetGain(154);
    fwtest::PressKeys({fwtest::kRawClear}, 50 * kMilli);
    EXPECT_EQ(g_ColorSensorR.TestScreen(), 0);
    EXPECT_EQ(PanelLine().substr(11), "1.62V");  // 308 x 10 / 19
  }));
}

// The events interleave by time: Enter at 50 ms lights the LED, the line is saved at 100, Enter at
// 150 puts it out, the line is saved again at 200, and Clear at 250 leaves. Each save falls
// between two keys, so moving one time means checking its neighbours.
TEST(DeviceScreens, ColorLedSwitchesTheLedAndShowsTheReading) {
  fwtest::TaskBench bench;
  bench.board().coprocessor().SetNoise(0);
  bench.board().color_sensor().SetUnder(ColorSensor::kBlack);
  std::string lit, dark;
  ASSERT_TRUE(bench.Run([&] {
    drvtest::OpenSpiAndStartUsTimer();
    vcpu::TheCpu().ScheduleIn(100 * kMilli, [&] { lit = PanelLine(); });
    fwtest::PressKeys({fwtest::kRawEnter}, 50 * kMilli);
    vcpu::TheCpu().ScheduleIn(150 * kMilli, [] { g_cKeyMng.SetRawKey(fwtest::kRawEnter); });
    vcpu::TheCpu().ScheduleIn(200 * kMilli, [&] { dark = PanelLine(); });
    vcpu::TheCpu().ScheduleIn(250 * kMilli, [] { g_cKeyMng.SetRawKey(fwtest::kRawClear); });
    EXPECT_EQ(g_ColorLedB.TestScreen(), 0);
    // Starts at 9 so that a GetState that writes nothing does not pass as a plain zero would.
    uint32_t state = 9;
    g_ColorLedB.GetState(&state);
    EXPECT_EQ(state, kLedOff);
  }));
  // 860 x 3.30 / 1023 = 2.774, cut to two decimals.
  EXPECT_EQ(lit, "Blue   ON  2.77V");   // 860 of 1023
  EXPECT_EQ(dark, "Blue   OFF 2.77V");  // black under it reads high unlit too
}

// The first Enter starts the motor and the second stops it, with the duty keys pressed around the
// first. Plus at 100 wraps to 0, the first Minus wraps back to 100 and the second gives 99.
TEST(DeviceScreens, ChopperMotorRunsStopsAndWrapsTheDuty) {
  using Drive = board::DcMotors::Drive;
  fwtest::TaskBench bench;
  using namespace fwtest;
  ASSERT_TRUE(bench.Run([&bench] {
    g_cUsTimeBase.InitUsTimer();
    PressKeys({kRawPlus, kRawEnter, kRawMinus, kRawMinus, kRawEnter, kRawClear});
    g_ChopCutter.SetDuty(100);
    bool forward_seen = false;
    // The drive has to be sampled while the motor runs, since it is off again when TestScreen
    // returns. The 50 ms must fall between the two Enters.
    vcpu::TheCpu().ScheduleIn(50 * vcpu::kMilli,
                              [&] { forward_seen = bench.board().dc_motors().drive(2) == Drive::kForward; });
    EXPECT_EQ(g_ChopCutter.TestScreen(1), 0);
    EXPECT_TRUE(forward_seen);
    uint32_t duty = 0;
    g_ChopCutter.GetDuty(&duty);
    EXPECT_EQ(duty, 99u);  // 100 -> 0 -> 100 -> 99
    EXPECT_EQ(PanelLine().substr(7), "+OFF: 99%");
    EXPECT_EQ(bench.board().dc_motors().drive(2), Drive::kOff);
  }));
}

TEST(DeviceScreens, PortLedStepsOffOnFlickerAndToggles) {
  // PanelScreen runs the screen as its job and lets the test press one key at a time, so every
  // intermediate line can be checked without scheduled callbacks.
  fwtest::PanelScreen screen(
      [] {
        drvtest::DrivePanelLedPins();
        g_PowerLed.Off();
        EXPECT_EQ(g_PowerLed.TestScreen(), 0);
      },
      fwtest::BenchOptions());
  EXPECT_EQ(screen.Line(), "Power LED :  OFF");
  // Enter goes round off, on, flicker and off again; Menu from off goes straight to on. Each row
  // starts from the state the row before it left, so the order matters.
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
  uint32_t state = 0;
  // Read while the screen is still open, to compare the LED object with the last line shown.
  g_PowerLed.GetState(&state);
  EXPECT_EQ(state, static_cast<uint32_t>(kLedOn));
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(DeviceScreens, FanSwitchesTheFan) {
  fwtest::PanelScreen screen(
      [] {
        // The name is put on the line before the screen opens, and the expected lines keep it in
        // front of the state.
        g_cLcd.WriteText("Head Fan 1      ", 0, 16);
        EXPECT_EQ(g_HeadFan1.TestScreen(), 0);
      },
      fwtest::BenchOptions());
  EXPECT_EQ(screen.Line(), "Head Fan 1  :OFF");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Head Fan 1   :ON");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Head Fan 1  :OFF");
  // Checks the board's output itself, so a screen that changes only its text would fail.
  EXPECT_EQ(screen.bench().board().outputs().Value(OutputMonitor::kHeadFan1), 0u);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

// Run gives false because its 1200 ms pass with the screen still waiting for a key. That leaves
// the clock on the panel to be read from outside the job.
TEST(DeviceScreens, RtcShowsTheClockUntilClear) {
  fwtest::TaskBench bench;
  EXPECT_FALSE(bench.Run(
      [] {
        // The fields run from the smallest unit up: minute 34, hour 12, day 25, month 11, year 26.
        // The panel shows them the other way round.
        const SRtcTime set = {0, 34, 12, 25, 11, 26};
        RtcStart(&set);
        RtcDateTimeScreen();
      },
      1200 * vcpu::kMilli));
  const std::string line = PanelLine();
  // The colon may be shown or blank at the moment of reading, so both forms pass.
  EXPECT_TRUE(line == "'26/11/25 12:34 " || line == "'26/11/25 12 34 ") << line;
  g_cKeyMng.SetRawKey(32);  // Clear
  // True here means the job has ended, so Clear did close the screen.
  EXPECT_TRUE(bench.RunMore(vcpu::kSecond));
}

uint32_t StepperState(const CStpmtr& s) {
  uint32_t state = 0;
  s.GetState(&state);
  return state;
}

// Both limits are edited before the run, one key each, and Menu moves from the top rate to the
// start rate. The callback at 350 ms looks at the motor before the stopping Enter at 400 ms.
TEST(DeviceScreens, StepperSpeedTestRampsToTheChosenTopRate) {
  fwtest::TaskBench bench;
  using namespace fwtest;
  std::string running_line;
  uint32_t running_half = 0;
  ASSERT_TRUE(bench.Run([&] {
    drvtest::PrepareSteppers();
    // Top rate up, then the start rate down, run, stop, leave.
    PressKeys({kRawPlus, kRawMenu, kRawMinus, kRawEnter});
    PressKeys({kRawEnter}, 400 * kMilli);
    PressKeys({kRawClear}, 700 * kMilli);
    vcpu::TheCpu().ScheduleIn(350 * kMilli, [&] {
      running_line = PanelLine();
      running_half = bench.board().steppers().HalfPeriod(0);
    });
    EXPECT_EQ(SpeedTestScreen(&g_StpFeed, 0, 0), 0);
    EXPECT_EQ(PanelLine(), "2+o 400-4100:100");
    EXPECT_EQ(StepperState(g_StpFeed), kStpHolding);
    EXPECT_FALSE(bench.board().steppers().Running(0));
    EXPECT_FALSE(bench.board().steppers().Powered());
  }));
  EXPECT_EQ(running_line, "2+i 400-4100:100");
  // At 4100 the half period is 30000000 / 4100 = 7317 in whole numbers. Equality shows that the
  // ramp had already reached the top rate when the sample was taken.
  EXPECT_EQ(running_half, 30000000u / 4100);
}

// No second Enter is queued, so the motor is still running when Clear arrives at 200 ms. The line
// is saved at 150 ms because the running text has to be seen before that.
TEST(DeviceScreens, StepperSpeedTestPullInRunsAConstantRate) {
  fwtest::TaskBench bench;
  using namespace fwtest;
  std::string running_line;
  ASSERT_TRUE(bench.Run([&] {
    drvtest::PrepareSteppers();
    PressKeys({kRawAdvance, kRawPlus, kRawEnter});
    PressKeys({kRawClear}, 200 * kMilli);  // leaving stops the motor
    vcpu::TheCpu().ScheduleIn(150 * kMilli, [&] { running_line = PanelLine(); });
    EXPECT_EQ(SpeedTestScreen(&g_StpFeed, 1, 1), 0);
    EXPECT_FALSE(bench.board().steppers().Running(0));
  }));
  EXPECT_EQ(running_line, "3Pull- 550pps:ON");
}

}  // namespace

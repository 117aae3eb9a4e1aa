// The head preheat and the temperature-rise watch against the head's
// thermal model: when heating starts, how the head warms to the off level
// and is kept there, and the thermistor that stops moving.
#include "firmware/mechanism/preheat.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/thv_cnt.h"
#include "tests/firmware/mechanism/head_bench.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"

namespace {

using board::HeadThermal;
using board::Msp430;
using fwtest::ErrorSet;

// Starts from 9 so that a GetState that wrote nothing would not pass for a state by chance.
uint32_t PreheatState() {
  uint32_t state = 9;
  g_cPreheat.GetState(&state);
  return state;
}

// The head temperature at which the head thermistor shows `level` (10 bits).
double CelsiusForLevel(Msp430& msp, uint16_t level) {
  double cold = -20.0, hot = 150.0;  // the reading falls as the head warms
  // Bisection: `cold` stays on the side that reads above the level and `hot` on the side that
  // reads at or below it. Sixty halvings of the 170 degree span bring the two together as closely
  // as a double allows.
  for (int i = 0; i < 60; ++i) {
    const double mid = (cold + hot) / 2;
    (msp.ThermistorReading(Msp430::kFHeadTherm, mid) > level ? cold : hot) = mid;
  }
  return hot;
}

// The middle of an 8-bit reading's four levels: noise of one step leaves it.
uint16_t LevelOf(uint32_t reading) { return static_cast<uint16_t>(4 * reading + 2); }

// Each body starts with the drivers up and the head voltage switched on, and drives g_cPreheat or
// g_cTempRiseWatch by hand. The thermal model supplies the readings, either from a simulated
// temperature or from a thermistor stuck at a chosen level.
class Preheat : public ::testing::Test {
 protected:
  board::Board& board() { return bench_.board(); }
  HeadThermal& thermal() { return board().head_thermal(); }
  board::HeadFpga& head() { return board().head_fpga(); }
  bool HeadOutputOn() { return board().gpio().Level(board::HeadFpga::kHeadOutputPin); }
  // As start-up leaves it: table set B, and here the head voltage tuned
  // and on.
  void Run(std::function<void()> body, vcpu::Nanos limit = 300 * vcpu::kSecond) {
    ASSERT_TRUE(bench_.Run(
        [&] {
          headtest::StartDrivers();
          SelectPreheatTables(EPreheatTableSet::kB);
          // Setting 19 holds the same head code that SetHeadCode is given below, so the stored
          // tuning and the head in use agree before the supply is switched on.
          for (const auto& [number, value] : {std::pair<uint32_t, int32_t>{13, 20600},
                                              {14, 9700},
                                              {15, 143},
                                              {16, 250},
                                              {19, ThvCnt::kHeadCodeToshiba}}) {
            SettingByNumber(number)->Set(value);
          }
          g_cThvCnt.SetHeadCode(ThvCnt::kHeadCodeToshiba);
          g_cThvCnt.OffsetTune();
          g_cThvCnt.PowerOn();
          body();
        },
        limit));
  }

  fwtest::TaskBench bench_{fwtest::BenchOptions()};
};

TEST_F(Preheat, HeatsOnlyAboveTheModesOffLevel) {
  struct Case {
    uint32_t mode, reading;
    bool heats;
  };
  // A higher reading means a colder head, so heating starts from 105 up in ready mode and from 107
  // up in print mode. Each limit is tested on both of its sides.
  const Case cases[] = {
      {CPreheat::kModeReady, 105, true}, {CPreheat::kModeReady, 104, false}, {CPreheat::kModeReady, 60, false},
      {CPreheat::kModePrint, 107, true}, {CPreheat::kModePrint, 106, false},
  };
  Run([&] {
    for (const Case& c : cases) {
      thermal().StickThermistor(HeadThermal::kHead, LevelOf(c.reading));
      // The model's burst count runs on through the cases, so each case compares against its own
      // starting value.
      const uint32_t bursts = head().BurstsStarted();
      g_cPreheat.SetMode(c.mode);
      uint32_t done = 9;
      EXPECT_EQ(g_cPreheat.Step(&done), 0);
      EXPECT_EQ(done, c.heats ? 0u : 1u) << c.mode << ", " << c.reading;
      EXPECT_EQ(PreheatState(), c.heats ? CPreheat::kStateHeat : CPreheat::kStateCheck) << c.mode << ", " << c.reading;
      EXPECT_EQ(head().BurstsStarted() - bursts, c.heats ? 1u : 0u);
      EXPECT_EQ(HeadOutputOn(), c.heats);
      // Stopping here ends the burst and switches the output off, so the next case does not begin
      // with heating still active.
      g_cPreheat.Stop();
      EXPECT_FALSE(head().Bursting());
      EXPECT_FALSE(HeadOutputOn());
    }
    // Switched off for the ready mode: nothing happens.
    SettingByNumber(kSettingPreheatSwReady)->Set(0);
    // 120 is well above the 105 that started heating earlier, so only the switch can be what holds
    // it back.
    thermal().StickThermistor(HeadThermal::kHead, LevelOf(120));
    g_cPreheat.SetMode(CPreheat::kModeReady);
    uint32_t done = 0;
    EXPECT_EQ(g_cPreheat.Step(&done), 0);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(PreheatState(), CPreheat::kStateCheck);
  });
  EXPECT_FALSE(ErrorSet(0x4080));
}

TEST_F(Preheat, ReadyModeWarmsTheHeadToTheOffLevelAndKeepsItTenSeconds) {
  // 105 is the warmest reading that still starts heating in ready mode, so the head has only a
  // short way to the off level.
  const double start = CelsiusForLevel(board().coprocessor(), LevelOf(105));
  thermal().SetHeadCelsius(start);
  std::vector<uint32_t> states;
  vcpu::Nanos keep_began = 0, ended = 0;
  uint32_t bursts_while_heating = 0;
  Run([&] {
    // Short bursts make the heating need several of them, which lets the test see that a new one
    // follows when the last has run out.
    SettingByNumber(kSettingPreheatCounter)->Set(1);  // bursts of 100 pulses: 50 ms
    g_cPreheat.SetMode(CPreheat::kModeReady);
    const uint32_t first_burst = head().BurstsStarted();
    uint32_t done = 0;
    for (int step = 0; step < 10000 && done == 0; ++step) {
      ASSERT_EQ(g_cPreheat.Step(&done), 0);
      const uint32_t state = PreheatState();
      // Only changes of state are recorded, so the list shows the order of the states however many
      // steps each one lasts.
      if (states.empty() || states.back() != state) {
        states.push_back(state);
        if (state == CPreheat::kStateKeep) {
          keep_began = vcpu::TheCpu().Now();
          // Taken on entry to the keep state, so bursts that hold the temperature later are not
          // counted as warming.
          bursts_while_heating = head().BurstsStarted() - first_burst;
        }
      }
      WaitMs(10);
    }
    // The loop waits 10 ms more after the step that finished, which the one-second margin on the
    // keep time easily covers.
    ended = vcpu::TheCpu().Now();
    EXPECT_EQ(done, 1u);
  });
  EXPECT_EQ(states, (std::vector<uint32_t>{CPreheat::kStateHeat, CPreheat::kStateKeep, CPreheat::kStateCheck}));
  EXPECT_GT(bursts_while_heating, 2u);  // each burst ran out and another followed
  EXPECT_GT(thermal().HeadCelsius(), start);
  EXPECT_GE(ended - keep_began, 10 * vcpu::kSecond);
  EXPECT_LT(ended - keep_began, 11 * vcpu::kSecond);
  EXPECT_FALSE(head().Bursting());
  EXPECT_FALSE(HeadOutputOn());
}

TEST_F(Preheat, StuckHeadThermistorStopsTheHeatingAtTheTwelfthCheck) {
  // 120 is a plausible reading that calls for heat, so Step begins normally and fails only because
  // the reading never moves.
  thermal().StickThermistor(HeadThermal::kHead, LevelOf(120));
  vcpu::Nanos began = 0, failed = 0;
  Run([&] {
    g_cPreheat.SetMode(CPreheat::kModeReady);
    began = vcpu::TheCpu().Now();
    uint32_t done = 0;
    while (g_cPreheat.Step(&done) == 0 && vcpu::TheCpu().Now() - began < 200 * vcpu::kSecond) WaitMs(100);
    failed = vcpu::TheCpu().Now();
    EXPECT_TRUE(ErrorSet(0x4080));
    EXPECT_EQ(PreheatState(), CPreheat::kStateCheck);
  });
  // The first check after ten seconds records the reading; eleven more
  // find it unchanged.
  EXPECT_GT(failed - began, 110 * vcpu::kSecond);
  EXPECT_LT(failed - began, 121 * vcpu::kSecond);
  EXPECT_FALSE(head().Bursting());
  EXPECT_FALSE(HeadOutputOn());
}

TEST_F(Preheat, ShortedOrOpenThermistorFailsAtOnce) {
  struct Case {
    HeadThermal::Thermistor which;
    uint16_t level;
  };
  // 0 and 1023 are the two ends of the 10-bit range. The environment thermistor is included
  // because its fault must stop the preheat even while the head's own reading is good.
  const Case cases[] = {{HeadThermal::kHead, 0}, {HeadThermal::kHead, 1023}, {HeadThermal::kEnvironment, 1023}};
  Run([&] {
    for (const Case& c : cases) {
      // Without this the error left by the previous case would satisfy the check for this one.
      g_cErrorStatus.ClearGroup(0x4080);
      // Undoes a stuck head thermistor first, so the environment case cannot fail because of the
      // head.
      thermal().FreeThermistor(HeadThermal::kHead);
      thermal().StickThermistor(c.which, c.level);
      g_cPreheat.SetMode(CPreheat::kModeReady);
      uint32_t done = 0;
      EXPECT_EQ(g_cPreheat.Step(&done), -1) << c.which << ", " << c.level;
      EXPECT_TRUE(ErrorSet(0x4080)) << c.which << ", " << c.level;
      // The count is not reset between cases, so 0 means that no case so far has started a burst.
      EXPECT_EQ(head().BurstsStarted(), 0u);
      thermal().FreeThermistor(c.which);
    }
  });
}

TEST_F(Preheat, WatchArmsBelowItsLevelAndReportsAReadingThatStopsMoving) {
  Run([&] {
    thermal().StickThermistor(HeadThermal::kHead, LevelOf(100));
    uint32_t done = 0;
    EXPECT_EQ(g_cTempRiseWatch.Start(100, 120), 0);  // not below 100: stays idle
    EXPECT_EQ(g_cTempRiseWatch.Poll(&done), 0);
    EXPECT_EQ(done, 1u);

    // The reading of 100 is now below 101, so the watch arms; it waits for 120, which the stuck
    // thermistor never shows.
    EXPECT_EQ(g_cTempRiseWatch.Start(101, 120), 0);
    const uint32_t began = g_cMsTimeBase.GetTickMs();
    int32_t result = 0;
    while ((result = g_cTempRiseWatch.Poll(&done)) == 0 && done == 0) WaitMs(100);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(ErrorSet(0x40A0));
    // As with the heating, the first check records the reading and eleven unchanged ones follow,
    // so the error comes only after 110 s.
    EXPECT_GT(g_cMsTimeBase.GetTickMs() - began, 110000u);
    // Reporting the error does not disarm the watch: the next poll returns 0 again but is still
    // not done.
    EXPECT_EQ(g_cTempRiseWatch.Poll(&done), 0);
    EXPECT_EQ(done, 0u);  // still armed

    thermal().StickThermistor(HeadThermal::kHead, LevelOf(120));  // cooled to its target
    EXPECT_EQ(g_cTempRiseWatch.Poll(&done), 0);
    EXPECT_EQ(done, 1u);

    thermal().StickThermistor(HeadThermal::kHead, 1023);
    // The stalled reading above has already set this error, so it is cleared to show that Start
    // itself reports the thermistor at the end of its range.
    g_cErrorStatus.ClearGroup(0x40A0);
    EXPECT_EQ(g_cTempRiseWatch.Start(255, 256), -1);
    EXPECT_TRUE(ErrorSet(0x40A0));
  });
}

}  // namespace

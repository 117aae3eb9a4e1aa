// Binary sensors on their debounced input ports: inversion, a changing
// input, a port failure raising the sensor's error, and the live screen.
#include "firmware/driver/binary_sensor.h"

#include <gtest/gtest.h>

#include <string>

#include "firmware/core/error_status.h"
#include "firmware/core/lcd.h"
#include "firmware/core/model.h"
#include "platform/board/fpga.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"

namespace {

using fwtest::ErrorSet;

void SetSensorInput(board::Board& b, uint32_t bit, bool level) {
  b.fpga().SetInputs(board::Fpga::kSensors, static_cast<uint16_t>(1u << bit), level ? 0xFFFF : 0);
}

TEST(BinarySensor, ReadsItsBitWithOrWithoutInversion) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    struct Case {
      CBinarySensor* sensor;
      uint32_t bit;
      bool level;
      uint32_t value;
    };
    const Case cases[] = {
      {&g_SensorCutterL, 3, true, 1},
      {&g_SensorCutterL, 3, false, 0},
      {&g_SensorRibEncSrc, 4, true, 0},
      {&g_SensorRibEncSrc, 4, false, 1},  // inverted
      {&g_SensorHeadProllR, 1, true, 1},
      {&g_SensorProllEnc, 5, false, 1},
#if !MODEL_5310
      {&g_SensorSlitPinchDown, 11, true, 1},
      {&g_SensorRightSlitEnc, 7, true, 0},
#endif
    };
    for (const Case& c : cases) {
      SetSensorInput(bench.board(), c.bit, c.level);
      uint32_t value = 99;
      EXPECT_EQ(c.sensor->Read(&value), 0) << c.sensor->GetName();
      EXPECT_EQ(value, c.value) << c.sensor->GetName();
      value = 99;
      EXPECT_EQ(c.sensor->ReadOnce(&value), 0);
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(std::string(g_SensorFrontLockR.GetName()), "FrontLock-R     ");
  }));
}

TEST(BinarySensor, ChangingInputFirstWaitsThenFailsWithTheSensorsError) {
  fwtest::TaskBench bench;
  // The cutter's left sensor flickers on every read.
  uint16_t flicker = 0;
  bench.board().fpga().OnRead(board::Fpga::kSensors, [&flicker] {
    flicker ^= 1u << 3;
    return flicker;
  });
  ASSERT_TRUE(bench.Run([] {
    uint32_t value = 0;
    EXPECT_EQ(g_SensorCutterL.ReadOnce(&value), 1);
    EXPECT_EQ(value, 255u);
    EXPECT_FALSE(ErrorSet(0x3240));  // still changing is no failure yet
    EXPECT_EQ(g_SensorCutterL.Read(&value), -1);
    EXPECT_TRUE(ErrorSet(0x3240));
    EXPECT_FALSE(ErrorSet(0x3260));
  }));
}

TEST(BinarySensor, ScreenShowsTheLiveStateUntilClear) {
  fwtest::TaskBench bench;
  using namespace fwtest;
  SetSensorInput(bench.board(), 2, true);  // "CutterR" on
  std::string shown_on;
  ASSERT_TRUE(bench.Run([&] {
    vcpu::TheCpu().ScheduleIn(300 * vcpu::kMilli, [&] {
      char line[16];
      g_cLcd.ReadLine(line);
      shown_on.assign(line, 16);
      SetSensorInput(bench.board(), 2, false);
    });
    PressKeys({kRawClear}, 900 * vcpu::kMilli);
    EXPECT_EQ(g_SensorCutterR.TestScreen(), 0);
    char line[16];
    g_cLcd.ReadLine(line);
    EXPECT_EQ(std::string(line, 16), "CutterR     :OFF");
  }));
  EXPECT_EQ(shown_on, "CutterR      :ON");
}

}  // namespace

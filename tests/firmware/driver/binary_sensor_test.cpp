// Binary sensors on their debounced input ports: inversion, a changing
// input, a port failure raising the sensor's error.
#include "firmware/driver/binary_sensor.h"

#include <gtest/gtest.h>

#include <string>

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"

namespace {

using fwtest::ErrorSet;

TEST(BinarySensor, ReadsItsBitWithOrWithoutInversion) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    struct Case {
      CBinarySensor* sensor;
      uint32_t bit;
      bool level;
      uint32_t value;
    };
    // The level is what the port bit carries and the value what the sensor must report, so a row
    // with the two opposed marks an inverting sensor: bit 4 high gives 0.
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
      drvtest::SetSensorInput(bench.board(), c.bit, c.level);
      // 99 is no sensor value, so a call that returns 0 without storing anything is caught.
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
    // Bit 3 toggles on each port read (8, 0, 8, ...), so two reads in a row never agree and
    // debouncing cannot settle.
    flicker ^= 1u << 3;
    return flicker;
  });
  ASSERT_TRUE(bench.Run([] {
    uint32_t value = 0;
    // A single attempt reports 1 and stores 255, which is neither level. This must run before
    // Read(), which raises 0x3240 and would spoil the check that it is still clear.
    EXPECT_EQ(g_SensorCutterL.ReadOnce(&value), 1);
    EXPECT_EQ(value, 255u);
    EXPECT_FALSE(ErrorSet(0x3240));  // still changing is no failure yet
    EXPECT_EQ(g_SensorCutterL.Read(&value), -1);
    EXPECT_TRUE(ErrorSet(0x3240));
    EXPECT_FALSE(ErrorSet(0x3260));
  }));
}

}  // namespace

// The colour sensors and the colour-code reader against the simulated
// co-processor and the colour-mark sensor under its three LEDs.
#include "firmware/driver/color_sensor.h"

#include <gtest/gtest.h>

#include "firmware/core/error_status.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/led.h"
#include "firmware/driver/time_base.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using board::ColorSensor;
using board::Msp430;

class ColorSensorTest : public ::testing::Test {
 protected:
  // Noise is off because the tests compare readings exactly, and the threshold cases differ by a
  // single count.
  ColorSensorTest() { bench_.board().coprocessor().SetNoise(0); }
  // Opens the SPI ports and starts the microsecond timer in firmware context before the body,
  // which reads the co-processor and waits.
  void Run(std::function<void()> body) {
    ASSERT_TRUE(bench_.Run([&] {
      drvtest::OpenSpiAndStartUsTimer();
      body();
    }));
  }
  ColorSensor& sensor() { return bench_.board().color_sensor(); }
  fwtest::TaskBench bench_;
};

// Steps a reader until it reports done (at most 40 steps, 10 ms apart).
template <class Step>
int32_t StepUntilDone(Step step) {
  for (int i = 0; i < 40; ++i) {
    uint32_t done = 0;
    const int32_t result = step(&done);
    if (result != 0 || done != 0) return result;
    WaitMs(10);
  }
  // Forty steps of 10 ms give a reader about 400 ms. The value -99 differs from the 0 and -1 the
  // tests expect, so a reader that never finishes cannot pass for either.
  return -99;
}

TEST_F(ColorSensorTest, LevelAgainstTheThresholdAndTheRedGain) {
  struct Case {
    CColorSensor* sensor;
    int32_t gain;
    uint16_t reading;
    uint32_t level;
  };
  // The gain is set on the red sensor in every row. Rows one and two leave it at 0 and still
  // expect the threshold of 512 for green and blue, so the red gain must not reach the other two
  // sensors.
  const Case cases[] = {
      {&g_ColorSensorG, 0, 512, kColorBright},
      {&g_ColorSensorB, 0, 511, kColorDark},
      {&g_ColorSensorR, CColorSensorR::kNoGain, 512, kColorBright},
      {&g_ColorSensorR, CColorSensorR::kNoGain, 511, kColorDark},
      {&g_ColorSensorR, 154, 308, kColorBright},  // 512 x 154 / 256
      {&g_ColorSensorR, 154, 307, kColorDark},
  };
  Run([&] {
    for (const Case& c : cases) {
      g_ColorSensorR.SetGain(c.gain);
      bench_.board().coprocessor().SetAnalog(Msp430::kColorSensor, c.reading);
      uint32_t level = 0, value = 0;
      EXPECT_EQ(c.sensor->Read(&level, &value), 0);
      // The value is the raw reading even with a gain: 308 comes back as 308, and the gain moves
      // only the threshold it is compared with.
      EXPECT_EQ(value, c.reading);
      EXPECT_EQ(level, c.level) << c.reading << " gain " << c.gain;
    }
    // A failed A/D read gives value 0 and its result.
    g_cErrorStatus.Raise(kErrorControl, 0, 0);
    // The raised control error makes the A/D read fail. Value starts at 9, so the 0 checked below
    // must have been stored by the call.
    uint32_t level = 0, value = 9;
    EXPECT_EQ(g_ColorSensorB.Read(&level, &value), -1);
    EXPECT_EQ(value, 0u);
  });
}

TEST_F(ColorSensorTest, ReadsOnceTheLightHasSettled) {
  sensor().SetUnder(ColorSensor::kGreen);
  Run([&] {
    // Red is lit beforehand so that the check on the lit LEDs can show the reading putting it out
    // and lighting green.
    g_ColorLedR.On();
    uint32_t level = 0, value = 0, done = 9;
    EXPECT_EQ(g_ColorSensorG.ReadWhenSettled(&level, &value, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(sensor().LitLeds(), ColorSensor::kGreen);  // the reading owns the LEDs
    // Together with the 3 ms below this brackets the settling time: not done after 99 ms, done
    // after 102 ms.
    WaitMs(99);
    EXPECT_EQ(g_ColorSensorG.ReadWhenSettled(&level, &value, &done), 0);
    EXPECT_EQ(done, 0u);
    WaitMs(3);
    EXPECT_EQ(g_ColorSensorG.ReadWhenSettled(&level, &value, &done), 0);
    EXPECT_EQ(done, 1u);
    // Absorbed light gives the high reading, and a high reading gives the level kColorBright.
    EXPECT_EQ(value, ColorSensor::kHighReading);  // green light absorbed
    EXPECT_EQ(level, kColorBright);
    EXPECT_EQ(g_ColorSensorG.LedOff(), 0);
    EXPECT_EQ(sensor().LitLeds(), 0u);
  });
}

TEST_F(ColorSensorTest, CodeReaderStepsThroughRedGreenAndBlue) {
  struct Case {
    uint8_t absorbed;
    uint32_t code;
  };
  // The code has one hex digit each for red, green and blue, from the top: 2 where the mark
  // absorbs that light, 1 where it does not. Red and blue absorbed give 0x212, and magenta, which
  // absorbs green, gives 0x121.
  const Case cases[] = {
      {ColorSensor::kRed | ColorSensor::kBlue, 0x212},
      {ColorSensor::kMagenta, 0x121},
      {ColorSensor::kClear, 0x111},
  };
  Run([&] {
    for (const Case& c : cases) {
      sensor().SetUnder(c.absorbed);
      // The reader keeps its place between calls, so each mark starts with a Reset to begin again
      // at red.
      EXPECT_EQ(g_cColorCodeReader.Reset(), 0);
      uint32_t code = 0;
      EXPECT_EQ(StepUntilDone([&](uint32_t* done) { return g_cColorCodeReader.ReadNextCode(&code, done); }), 0);
      EXPECT_EQ(code, c.code) << int{c.absorbed};
    }
    sensor().SetUnder(ColorSensor::kYellow);
    g_cColorCodeReader.Reset();
    uint16_t red = 0, green = 0, blue = 0;
    EXPECT_EQ(
        StepUntilDone([&](uint32_t* done) { return g_cColorCodeReader.ReadNextWords(&red, &green, &blue, done); }), 0);
    EXPECT_EQ(red, ColorSensor::kLowReading);
    EXPECT_EQ(green, ColorSensor::kLowReading);
    // Yellow absorbs blue alone, so blue is the one high reading of the three.
    EXPECT_EQ(blue, ColorSensor::kHighReading);
  });
}

TEST_F(ColorSensorTest, CodeReaderKeepsItsPlaceOverAFailedReading) {
  sensor().SetUnder(ColorSensor::kRed | ColorSensor::kBlue);
  Run([&] {
    g_cColorCodeReader.Reset();
    uint32_t code = 0, done = 0;
    // Red read, then the green reading fails.
    for (int i = 0; i < 30 && sensor().LitLeds() != ColorSensor::kGreen; ++i) {
      // The green LED coming on is the sign that red has been read and green is settling. The loop
      // stops there, or after 30 steps if it never lights.
      ASSERT_EQ(g_cColorCodeReader.ReadNextCode(&code, &done), 0);
      WaitMs(10);
    }
    // These two calls fall in the middle of a code and must not disturb the reader's place.
    EXPECT_EQ(g_cColorCodeReader.Reserved1(), 0);
    EXPECT_EQ(g_cColorCodeReader.Reserved2(), 0);
    // Longer than the settling time, so the next call takes the green reading itself and the
    // raised error hits that reading, not a settling step.
    WaitMs(110);
    g_cErrorStatus.Raise(kErrorControl, 0, 0);
    EXPECT_EQ(g_cColorCodeReader.ReadNextCode(&code, &done), -1);
    EXPECT_EQ(done, 0u);
    g_cErrorStatus.ClearGroup(kErrorControl);
    // There is no Reset after the failure: with the error cleared, further steps bring the reader
    // to a complete code.
    EXPECT_EQ(StepUntilDone([&](uint32_t* d) { return g_cColorCodeReader.ReadNextCode(&code, d); }), 0);
    EXPECT_EQ(code, 0x212u);
  });
}

}  // namespace

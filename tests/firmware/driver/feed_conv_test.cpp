// Conversions between millimetres, print lines and feed-stepper pulses with
// the default 2.563568 pulses a line, and with the roller's settings changed.
#include "firmware/driver/feed_conv.h"

#include <gtest/gtest.h>

#include "firmware/core/parameter_table.h"
#include "tests/support/fw_bench.h"

namespace {

TEST(FeedConversions, LinesAndPulsesByCase) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    EXPECT_DOUBLE_EQ(GetStepsPerLine(), 2.563568);
    struct Case {
      uint32_t lines;
      uint32_t pulses[4];  // cases 0 to 3
    };
    // The figures follow from lines times pulses a line, rounded: case 0 halves that, case 1 makes
    // it even, case 2 doubles it and case 3 takes it four times. 1240 lines are 3178.8, rounded to
    // 3179, giving 1589, 3178, 6358 and 12716.
    const Case to_pulses[] = {
        {1, {1, 2, 6, 12}},
        {100, {128, 256, 512, 1024}},
        {0, {0, 0, 0, 0}},
        {1240, {1589, 3178, 6358, 12716}},
    };
    for (const Case& c : to_pulses) {
      for (uint32_t k = 0; k < 4; ++k) {
        uint32_t pulses = 99;
        EXPECT_EQ(LinesToStepsByCase(&pulses, c.lines, k), 0);
        EXPECT_EQ(pulses, c.pulses[k]) << c.lines << " lines, case " << k;
      }
    }
    // The reverse direction rounds to the nearest line. In case 1, 256 / 2.563568 = 99.9 gives
    // 100, and in case 0 each pulse counts double, so 512 / 2.563568 = 199.7 gives 200.
    const uint32_t lines_of_256[4] = {200, 100, 50, 25};
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t lines = 99;
      EXPECT_EQ(StepsToLinesByCase(&lines, 256, k), 0);
      EXPECT_EQ(lines, lines_of_256[k]) << k;
    }
    uint32_t out = 99;
    // Case 4 is outside 0 to 3. The call fails and also overwrites the result with 0, which the
    // starting value of 99 makes visible.
    EXPECT_EQ(LinesToStepsByCase(&out, 10, 4), -1);
    EXPECT_EQ(out, 0u);
    out = 99;
    EXPECT_EQ(StepsToLinesByCase(&out, 10, 4), -1);
    EXPECT_EQ(out, 0u);
  }));
}

TEST(FeedConversions, PulsesPerLineFollowTheRollerSettings) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ASSERT_EQ(SettingByNumber(kSettingStepsPerLineInt)->Set(3), 0);
    // The decimal part is in millionths: 3 and 250000 make 3.25.
    ASSERT_EQ(SettingByNumber(kSettingStepsPerLineDec)->Set(250000), 0);
    EXPECT_DOUBLE_EQ(GetStepsPerLine(), 3.25);
    EXPECT_EQ(LinesToSteps(100), 324u);  // 325 made even
    EXPECT_EQ(StepsToLines(325), 100u);
    uint32_t pulses = 0;
    LinesToStepsByCase(&pulses, 100, 3);
    // The fourfold case starts from the 325 before it is made even: 325 x 4 = 1300, where 324
    // would give 1296.
    EXPECT_EQ(pulses, 1300u);
  }));
}

TEST(FeedConversions, PulsesRoundTripToTheLine) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // The feed position keeps case-1 pulses, made even: a line count comes
    // back from them within one line (70 lines are 178 pulses, 69.4 lines).
    EXPECT_EQ(StepsToLines(LinesToSteps(70)), 69u);
    for (uint32_t lines = 0; lines <= 20000; lines += 7) {
      // The comparison is made in doubles, so a result one line below the count gives a difference
      // of 1 and does not wrap as unsigned numbers would.
      ASSERT_NEAR(StepsToLines(LinesToSteps(lines)), lines, 1.0) << lines;
    }
    for (uint32_t k = 0; k < 4; ++k) {
      for (uint32_t lines : {1u, 12u, 300u, 1240u, 4000u}) {
        uint32_t pulses = 0, back = 0;
        LinesToStepsByCase(&pulses, lines, k);
        StepsToLinesByCase(&back, pulses, k);
        EXPECT_NEAR(back, lines, 1.0) << lines << " case " << k;
      }
    }
    // Millimetres come back exactly, because no even-pulse rounding lies between the two
    // conversions.
    for (uint32_t lines : {0u, 1u, 300u, 12939u}) EXPECT_EQ(MmToLines(LinesToMm(lines)), lines);
  }));
}

TEST(FeedConversions, MillimetresAndRollerAngles) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    EXPECT_EQ(MmToLines(25.4), 300u);
    EXPECT_EQ(MmToLines(1.0), 12u);
    EXPECT_EQ(MmToLines(0.0), 0u);
    EXPECT_EQ(MmToLines(-3.0), 0u);  // saturates
    EXPECT_DOUBLE_EQ(LinesToMm(300), 25.4);
    // Lines are signed in this direction, so a backward distance keeps its sign, while MmToLines
    // above turns a negative length into 0.
    EXPECT_DOUBLE_EQ(LinesToMm(-150), -12.7);
    // The argument is in hundredths of a degree: 72000 is 720 degrees, two turns of 10.87 x 50.39
    // = 547.7393 mm. That makes 12939 lines, and 12939 x 2.563568 gives 33170 pulses.
    EXPECT_EQ(LengthToRollerSteps(72000), 33170u);
    EXPECT_EQ(MmToLines(72000 / 100.0 * 10.87 / 360 * 50.39), 12939u);
    EXPECT_EQ(LengthToRollerSteps(36000), LinesToSteps(MmToLines(547.7393)));
    EXPECT_EQ(LengthToRollerSteps(0), 0u);
  }));
}

}  // namespace

// Ramp tables: the cycloidal profile's entries, the refusals that keep the
// previous table, the line-period rates and the ramp tables of the build.
#include "firmware/driver/ramp_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/base/model.h"
#include "tests/support/fw_bench.h"

namespace {

struct Golden {
  uint32_t start, top, up_ms;
  uint32_t last_index;
  uint32_t first, second, middle, last;  // entries 0, 1, (last_index + 1) / 2, last_index
};

// Values of an independent evaluation of the profile.
const Golden kGolden[] = {
    {700, 2600, 149, 246, 42857, 42856, 13365, 11538},  // feed search table
    {500, 4000, 100, 224, 60000, 59977, 8501, 7499},    // speed-test table
    {700, 8000, 200, 869, 42857, 42856, 4223, 3749},   {890, 6400, 149, 543, 33707, 33707, 5325, 4687},
    {700, 700, 100, 70, 42857, 42857, 42857, 42857},    // flat
    {700, 20000, 390, 4035, 42857, 42856, 1673, 1499},  // just fits the buffer
};

TEST(RampTable, EntriesFollowTheCycloidalProfile) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    std::vector<uint32_t> buffer(CRampTable::kEntries);
    CRampTable table(buffer.data(), 1);
    for (const Golden& g : kGolden) {
      SCOPED_TRACE(testing::Message() << g.start << " " << g.top << " " << g.up_ms);
      ASSERT_EQ(table.SetTimerValues(g.start, g.top, g.up_ms), 0);
      uint32_t last = 0;
      uint32_t* entries = nullptr;
      table.GetCount(&last);
      table.GetTable(&entries);
      EXPECT_EQ(entries, buffer.data());
      EXPECT_EQ(last, g.last_index);
      EXPECT_EQ(buffer[0], g.first);
      EXPECT_EQ(buffer[1], g.second);
      EXPECT_EQ(buffer[(last + 1) / 2], g.middle);
      EXPECT_EQ(buffer[last], g.last);
      for (uint32_t i = last; i < CRampTable::kEntries; ++i) ASSERT_EQ(buffer[i], g.last) << i;
      for (uint32_t i = 1; i <= last; ++i) ASSERT_LE(buffer[i], buffer[i - 1]) << i;  // never slower
    }
  }));
}

TEST(RampTable, RefusedBuildKeepsThePreviousTable) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    std::vector<uint32_t> buffer(CRampTable::kEntries);
    CRampTable table(buffer.data(), 1);
    ASSERT_EQ(table.SetTimerValues(700, 2600, 149), 0);
    const std::vector<uint32_t> before = buffer;
    struct Case {
      uint32_t start, top, up_ms;
    };
    const Case refused[] = {
        {2600, 700, 149},   // top below start
        {0, 2600, 149},     // no start rate
        {700, 0, 149},      // no top rate
        {700, 2600, 0},     // no time
        {700, 20000, 400},  // more steps than the buffer holds
    };
    for (const Case& c : refused) {
      EXPECT_EQ(table.SetTimerValues(c.start, c.top, c.up_ms), -1) << c.start << " " << c.top << " " << c.up_ms;
      uint32_t last = 0;
      table.GetCount(&last);
      EXPECT_EQ(last, 246u);
      EXPECT_EQ(buffer, before);
    }
  }));
  EXPECT_NE(fwtest::ConsoleText(bench.board()).find("[Ramp] kept: Min = 2600 Max = 700 Time = 149"), std::string::npos);
}

TEST(RampTable, LinePeriodsBecomeRatesByRateMode) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    std::vector<uint32_t> buffer(CRampTable::kEntries);
    // 2.563568 pulses a line: 1282 us a line is 2000 pulses per second.
    const uint32_t expected[] = {2000, 1000, 4000, 8000};
    for (uint32_t mode = 1; mode <= 4; ++mode) {
      CRampTable table(buffer.data(), mode);
      EXPECT_EQ(table.ToPulseRate(1282), expected[mode - 1]) << mode;
      EXPECT_EQ(table.ToPulseRate(0), 0u);
    }
    CRampTable table(buffer.data(), 1);
    // Slow line period to the start rate, fast to the top rate.
    ASSERT_EQ(table.SetSpeeds(3662, 986, 149), 0);
    uint32_t top = 0;
    table.GetTopRate(&top);
    EXPECT_EQ(top, 2600u);
    EXPECT_EQ(buffer[0], 42857u);
    EXPECT_EQ(table.SetSpeeds(986, 3662, 149), -1);
    EXPECT_EQ(table.SetSpeeds(0, 986, 149), -1);
  }));
}

TEST(RampTable, ParametersAndFill) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    std::vector<uint32_t> buffer(CRampTable::kEntries, 7);
    CRampTable table(buffer.data(), 1);
    uint32_t value = 0;
    EXPECT_EQ(table.SetParam(3, 149, 0), 0);
    EXPECT_EQ(table.SetParam(1, 3662, 0), 0);
    EXPECT_EQ(table.SetParam(2, 986, 1), 0);  // builds 700 to 2600 in 149 ms
    EXPECT_EQ(buffer[0], 42857u);
    EXPECT_EQ(table.GetParam(2, &value), 0);
    EXPECT_EQ(value, 986u);
    EXPECT_EQ(table.SetParam(4, 5, 0), -1);
    EXPECT_EQ(table.SetParam(4, 2, 0), 0);
    EXPECT_EQ(table.GetParam(4, &value), 0);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(table.SetParam(5, 1, 1), -1);
    EXPECT_EQ(table.GetParam(0, &value), -1);

    EXPECT_EQ(table.Fill(9, 4090, 6), 0);
    EXPECT_EQ(buffer[4095], 9u);
    EXPECT_EQ(table.Fill(9, 4096, 0), -1);
    EXPECT_EQ(table.Fill(9, 0, 4097), -1);
    EXPECT_EQ(table.Fill(9, 4090, 7), -1);
    EXPECT_EQ(table.Fill(5, 0, 4096), 0);
    EXPECT_EQ(buffer[0], 5u);
  }));
}

}  // namespace

// The counters' maintenance screens: the count on the panel and its reset.
#include <gtest/gtest.h>

#include <string>

#include "firmware/core/counter.h"
#include "firmware/core/parameter_table.h"
#include "tests/support/panel_screen.h"

namespace {

using fwtest::PanelScreen;

// Runs counters inside firmware tasks on the simulated board and checks the text they leave on the
// panel, then the reset dialogue key by key. This pointer lends the test body a counter local to
// the screen's task, so it may be used only until that screen returns.
CCounter* g_shown;

TEST(CounterScreen, ShowsTheCountInTheWidthOfItsSlot) {
  struct Case {
    uint32_t slot;  // 1, 2, 3 and 4 bytes
    uint32_t count;
    uint32_t base;
    const char* line;
  };
  const Case cases[] = {
      {kEepSlotOnMinutes, 7, 10, "Count          7"},
      {kEepSlotOnHours, 65535, 10, "Count      65535"},
      {88, 123456, 10, "Count     123456"},
      {244, 999999999, 10, "Count  999999999"},
      {kEepSlotOnMinutes, 0xA5, 16, "Count         A5"},
      {kEepSlotOnHours, 0xBEEF, 16, "Count       BEEF"},
      {244, 0x12345678, 16, "Count   12345678"},
  };
  fwtest::TaskBench bench;
  std::vector<std::string> lines;
  ASSERT_TRUE(bench.Run([&] {
    for (const Case& c : cases) {
      CCounter counter("Count           ", EepParamAt(c.slot));
      counter.Set(c.count);
      counter.Show(c.base);
      // Sixteen panel columns plus a terminator; the zero fill keeps the text terminated.
      char line[17] = {};
      g_cLcd.ReadLine(line);
      lines.push_back(line);
    }
  }));
  // One line was pushed per case in order, so index i pairs each line with its case.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].line) << i;
}

TEST(CounterScreen, ResetsOnlyAfterTwoEnters) {
  PanelScreen screen([] {
    CCounter counter("Cut             ", EepParamAt(100));
    g_shown = &counter;
    counter.Set(42);
    EXPECT_EQ(counter.ShowResetScreen(10), 0);
  });
  EXPECT_EQ(screen.Line(), "Cut           42");
  screen.Press(fwtest::kRawPlus);  // shows the count again
  EXPECT_EQ(screen.Line(), "Cut           42");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "RESET ?         ");
  // Clear depends on the state: at the question it returns to the unchanged 42, while at the
  // count, as in the last press, it leaves the screen.
  screen.Press(fwtest::kRawClear);  // no reset, and the screen stays
  EXPECT_EQ(screen.Line(), "Cut           42");
  EXPECT_FALSE(screen.Left());
  screen.Press(fwtest::kRawEnter);
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Cut            0");
  // Starts nonzero so that a Get that stores nothing cannot pass as a reset.
  uint32_t count = 1;
  g_shown->Get(&count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(screen.bench().board().eeproms().eeprom().Byte(100), 0);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

}  // namespace

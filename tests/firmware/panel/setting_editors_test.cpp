// The settings' panel editors: steps, limits, storing and resetting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/core/parameter_table.h"
#include "firmware/core/setting_value.h"
#include "tests/support/fw_bench.h"
#include "tests/support/panel_screen.h"

namespace {

using fwtest::PanelScreen;

// The setting a screen edits, alive while the screen runs.
CSettingValue* g_pcEdited;

// Reads the stored value, which differs from the one on the screen until Enter is pressed.
int32_t ValueOf(const CSettingValue& setting) {
  int32_t value = 0;
  setting.Get(&value);
  return value;
}

TEST(SettingEditor, DecimalStepsClampWrapAndStore) {
  // The setting lives inside the screen's function, so g_pcEdited may be used just until the
  // editor returns. Checks on the value therefore come before the Clear that leaves, or inside the
  // function.
  PanelScreen screen([] {
    CSettingValue setting("Speed           ", 0, 999, nullptr, 950);
    g_pcEdited = &setting;
    EXPECT_EQ(setting.EditDecimal(), 0);
  });
  EXPECT_EQ(screen.Line(), "Speed        950");
  screen.Press(fwtest::kRawMenu);  // step 10
  screen.Press(fwtest::kRawMenu);  // step 100
  // 950 + 100 would be 1050, so the value stops at 999. The wrap to 0 needs another Plus, pressed
  // when the value is already at the limit.
  screen.Press(fwtest::kRawPlus);
  EXPECT_EQ(screen.Line(), "Speed        999");  // the sum would pass the maximum
  screen.Press(fwtest::kRawPlus);
  EXPECT_EQ(screen.Line(), "Speed          0");  // wraps to the minimum
  EXPECT_EQ(ValueOf(*g_pcEdited), 950);          // nothing stored yet
  screen.Press(fwtest::kRawMinus);
  EXPECT_EQ(screen.Line(), "Speed        999");
  screen.Press(fwtest::kRawAdvance);  // step 10
  // Advance has taken the step back from 100 to 10, so 999 becomes 989.
  screen.Press(fwtest::kRawMinus);
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(ValueOf(*g_pcEdited), 989);
  EXPECT_EQ(screen.Line(), "Speed        989");
  EXPECT_FALSE(screen.Left());  // Enter stays in the editor
  screen.Press(fwtest::kRawMinus);
  screen.Press(fwtest::kRawClear);  // the unsaved value is dropped
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, StepDisplayCyclesThroughSixSteps) {
  PanelScreen screen([] {
    CSettingValue setting("Test            ", 0, 999999, nullptr, 0);
    setting.EditDecimal();
  });
  // Capture line 1 inside the 200 ms step display.
  std::vector<std::string> shown;
  // The step starts at 1, so the first Menu shows 10. Six presses go through to 100000 and back to
  // 1, and the seventh shows that the cycle starts over.
  for (int i = 0; i < 7; ++i) {
    // The key is set directly, so that the line can be read after 100 ms, halfway through the step
    // display. The longer run afterwards lets the display end before the next key.
    g_cKeyMng.SetRawKey(fwtest::kRawMenu);
    screen.bench().RunMore(100 * vcpu::kMilli);
    shown.push_back(screen.Line());
    screen.bench().RunMore(PanelScreen::kSettle);
  }
  const std::vector<std::string> expected = {"+/- ...  10     ", "+/- ... 100     ", "+/- ... 1000    ",
                                             "+/- ... 10000   ", "+/- ... 100000  ", "+/- ...   1     ",
                                             "+/- ...  10     "};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(screen.Line(), "Test           0");  // line 1 restored
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, InlineStepsAndNegativeValues) {
  PanelScreen screen([] {
    CSettingValue setting("Offset          ", -1500, 20000, nullptr, 0);
    g_pcEdited = &setting;
    setting.EditDecimalInline();
  });
  struct Step {
    uint32_t raw;
    const char* line;
  };
  // Each key has its own fixed step here, and the rows build on one another. From -1100, taking
  // off 10000 passes the minimum and stops at -1500; from 11100, adding 10000 would give 21100 and
  // stops at 20000. A key pressed at a limit wraps to the other one, whatever its step.
  const Step steps[] = {
      {fwtest::kRawAdvance, "Offset     -1000"},     // -1000
      {fwtest::kRawMinus, "Offset     -1100"},       // -100
      {fwtest::kRawMinus10000, "Offset     -1500"},  // clamps at the minimum
      {fwtest::kRawMinus, "Offset     20000"},       // wraps to the maximum
      {fwtest::kRawMinus10000, "Offset     10000"}, {fwtest::kRawPlus, "Offset     10100"},
      {fwtest::kRawMenu, "Offset     11100"},       {fwtest::kRawPlus10000, "Offset     20000"},
      {fwtest::kRawPlus, "Offset     -1500"},       {fwtest::kRawAdvance, "Offset     20000"},
  };
  for (const Step& step : steps) {
    screen.Press(step.raw);
    EXPECT_EQ(screen.Line(), step.line);
  }
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(ValueOf(*g_pcEdited), 20000);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, HexShowsFourDigits) {
  PanelScreen screen([] {
    CSettingValue setting("Mask            ", 0, 0x1FF, nullptr, 0xF0);
    g_pcEdited = &setting;
    setting.EditHex();
  });
  EXPECT_EQ(screen.Line(), "Mask        00F0");
  // The same keys step in hexadecimal: Menu adds 0x10, F0 to 100, and the 10000 key adds 0x100,
  // which would give 200 and stops at 1FF. Advance then takes off 0x10 and the minus 10000 key
  // 0x100, leaving EF.
  const std::pair<uint32_t, const char*> steps[] = {
      {fwtest::kRawMenu, "Mask        0100"},    {fwtest::kRawPlus10000, "Mask        01FF"},
      {fwtest::kRawPlus, "Mask        0000"},    {fwtest::kRawMinus, "Mask        01FF"},
      {fwtest::kRawAdvance, "Mask        01EF"}, {fwtest::kRawMinus10000, "Mask        00EF"},
  };
  for (const auto& step : steps) {
    screen.Press(step.first);
    EXPECT_EQ(screen.Line(), step.second);
  }
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(ValueOf(*g_pcEdited), 0xEF);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, ResettableNeedsThreeEnters) {
  PanelScreen screen([] {
    CSettingValue setting("Test            ", 0, 999999, nullptr, 900);
    g_pcEdited = &setting;
    // Gives the setting a value other than its default of 900, so that a reset can be told from no
    // change.
    setting.SetNoSave(123);
    setting.EditResettable();
    // Runs once the editor has returned, while the setting still exists: the third Enter has put
    // back the default.
    EXPECT_EQ(ValueOf(setting), 900);
  });
  EXPECT_EQ(screen.Line(), "Test      :00123");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Test      Reset?");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Really?         ");
  screen.Press(fwtest::kRawPlus);  // back to the value
  EXPECT_EQ(screen.Line(), "Test      :00123");
  EXPECT_FALSE(screen.Left());
  // Plus went back to the value, so the count of Enters starts again. After two of them the value
  // is still 123; the third resets it and leaves.
  screen.Press(fwtest::kRawEnter);
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(ValueOf(*g_pcEdited), 123);
  screen.Press(fwtest::kRawEnter);
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, ResettableLeavesOnOtherKeys) {
  // One list for each stage: the value, the first question and the second. Plus leaves from the
  // value, whereas at the second question it goes back to the value.
  for (const std::vector<uint32_t>& keys :
       std::vector<std::vector<uint32_t>>{{fwtest::kRawPlus},
                                          {fwtest::kRawEnter, fwtest::kRawClear},
                                          {fwtest::kRawEnter, fwtest::kRawEnter, fwtest::kRawClear}}) {
    PanelScreen screen([] {
      CSettingValue setting("Test            ", 0, 999999, nullptr, 900);
      g_pcEdited = &setting;
      setting.SetNoSave(5);
      setting.EditResettable();
      // Leaving at any of these stages keeps the 5 and does not bring back the default of 900.
      EXPECT_EQ(ValueOf(setting), 5);
    });
    for (uint32_t raw : keys) screen.Press(raw);
    EXPECT_TRUE(screen.Left());
  }
}

TEST(SettingEditor, EnterOnAColourLedSettingWritesItsRegister) {
  // Edits a setting from the parameter table instead of a local one, as the register written
  // depends on which setting it is.
  PanelScreen screen([] { SettingByNumber(kSettingCycleG)->EditDecimal(); });
  screen.Press(fwtest::kRawPlus);
  // Empties the console first, so that the text found below was printed by the Enter.
  screen.bench().board().ClearConsole();
  screen.Press(fwtest::kRawEnter);
  // Plus raised the value by 1 to 2345, which is 0x0929, and Enter put it in the FPGA register as
  // well.
  EXPECT_EQ(screen.bench().board().fpga().Stored(0x2A), 2345);
  EXPECT_NE(fwtest::ConsoleText(screen.bench().board()).find("PRNTCNT_REG_COLOR_LED_CYCLE_GREEN = 0x0929(2345)"),
            std::string::npos);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

}  // namespace

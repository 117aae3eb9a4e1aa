// Setting values without a slot: limits, digit counts and the panel editors.
#include "firmware/core/setting_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/core/parameter_table.h"
#include "tests/support/fw_bench.h"
#include "tests/support/panel_screen.h"

namespace {

using fwtest::PanelScreen;

// The setting a screen edits, alive while the screen runs.
CSettingValue* g_edited;

int32_t Value(const CSettingValue& setting) {
  int32_t value = 0;
  setting.Get(&value);
  return value;
}

TEST(SettingValue, OutsideTheLimitsNothingChanges) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    CSettingValue setting("Preheat On      ", -1, 255, nullptr, -1);
    EXPECT_EQ(Value(setting), -1);
    EXPECT_EQ(setting.Set(-2), -1);
    EXPECT_EQ(setting.Set(256), -1);
    EXPECT_EQ(setting.SetNoSave(256), -1);
    EXPECT_EQ(Value(setting), -1);
    EXPECT_EQ(setting.Set(255), 0);
    EXPECT_EQ(Value(setting), 255);
    EXPECT_EQ(setting.SetNoSave(-1), 0);
    EXPECT_EQ(Value(setting), -1);
    EXPECT_EQ(setting.SetNoSave(7), 0);
    EXPECT_EQ(setting.ResetNoSave(), 0);
    EXPECT_EQ(Value(setting), -1);
  }));
}

TEST(SettingValue, DigitCount) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    const CSettingValue setting("Test            ", 0, 999999, nullptr, 0);
    const std::vector<std::pair<int32_t, uint32_t>> cases = {
        {0, 1}, {9, 1}, {10, 2}, {-1, 2}, {-9, 2}, {-10, 3}, {999999, 6}, {12345678, 8}, {123456789, 8}, {-128, 4}};
    for (const auto& c : cases) {
      uint32_t count = 0;
      EXPECT_EQ(setting.GetDigitCount(c.first, &count), 0);
      EXPECT_EQ(count, c.second) << c.first;
    }
  }));
}

TEST(SettingEditor, DecimalStepsClampWrapAndStore) {
  PanelScreen screen([] {
    CSettingValue setting("Speed           ", 0, 999, nullptr, 950);
    g_edited = &setting;
    EXPECT_EQ(setting.EditDecimal(), 0);
  });
  EXPECT_EQ(screen.Line(), "Speed        950");
  screen.Press(fwtest::kRawMenu);  // step 10
  screen.Press(fwtest::kRawMenu);  // step 100
  screen.Press(fwtest::kRawPlus);
  EXPECT_EQ(screen.Line(), "Speed        999");  // the sum would pass the maximum
  screen.Press(fwtest::kRawPlus);
  EXPECT_EQ(screen.Line(), "Speed          0");  // wraps to the minimum
  EXPECT_EQ(Value(*g_edited), 950);              // nothing stored yet
  screen.Press(fwtest::kRawMinus);
  EXPECT_EQ(screen.Line(), "Speed        999");
  screen.Press(fwtest::kRawAdvance);  // step 10
  screen.Press(fwtest::kRawMinus);
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(Value(*g_edited), 989);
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
  for (int i = 0; i < 7; ++i) {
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
    g_edited = &setting;
    setting.EditDecimalInline();
  });
  struct Step {
    uint32_t raw;
    const char* line;
  };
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
  EXPECT_EQ(Value(*g_edited), 20000);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, HexShowsFourDigits) {
  PanelScreen screen([] {
    CSettingValue setting("Mask            ", 0, 0x1FF, nullptr, 0xF0);
    g_edited = &setting;
    setting.EditHex();
  });
  EXPECT_EQ(screen.Line(), "Mask        00F0");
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
  EXPECT_EQ(Value(*g_edited), 0xEF);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, ResettableNeedsThreeEnters) {
  PanelScreen screen([] {
    CSettingValue setting("Test            ", 0, 999999, nullptr, 900);
    g_edited = &setting;
    setting.SetNoSave(123);
    setting.EditResettable();
    EXPECT_EQ(Value(setting), 900);
  });
  EXPECT_EQ(screen.Line(), "Test      :00123");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Test      Reset?");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Really?         ");
  screen.Press(fwtest::kRawPlus);  // back to the value
  EXPECT_EQ(screen.Line(), "Test      :00123");
  EXPECT_FALSE(screen.Left());
  screen.Press(fwtest::kRawEnter);
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(Value(*g_edited), 123);
  screen.Press(fwtest::kRawEnter);
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, ResettableLeavesOnOtherKeys) {
  for (const std::vector<uint32_t>& keys :
       std::vector<std::vector<uint32_t>>{{fwtest::kRawPlus},
                                          {fwtest::kRawEnter, fwtest::kRawClear},
                                          {fwtest::kRawEnter, fwtest::kRawEnter, fwtest::kRawClear}}) {
    PanelScreen screen([] {
      CSettingValue setting("Test            ", 0, 999999, nullptr, 900);
      g_edited = &setting;
      setting.SetNoSave(5);
      setting.EditResettable();
      EXPECT_EQ(Value(setting), 5);
    });
    for (uint32_t raw : keys) screen.Press(raw);
    EXPECT_TRUE(screen.Left());
  }
}

TEST(SettingEditor, EnterOnAColourLedSettingWritesItsRegister) {
  PanelScreen screen([] { SettingByNumber(kSettingCycleG)->EditDecimal(); });
  screen.Press(fwtest::kRawPlus);
  screen.bench().board().ClearConsole();
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.bench().board().fpga().Stored(0x2A), 2345);
  EXPECT_NE(fwtest::ConsoleText(screen.bench().board()).find("PRNTCNT_REG_COLOR_LED_CYCLE_GREEN = 0x0929(2345)"),
            std::string::npos);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(SettingEditor, OtherSettingsLeaveTheColourLedRegistersAlone) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    SetColorLedRegister(SettingByNumber(kSettingCycleB), 0x12345);
    SetColorLedRegister(SettingByNumber(kSettingCycleB + 1), 77);  // "OnTime R:       "
    SetColorLedRegister(SettingByNumber(kSettingRollbackFlag), 3);
  }));
  EXPECT_EQ(bench.board().fpga().Stored(0x2C), 0x2345);
  EXPECT_EQ(bench.board().fpga().Stored(0x38), 77);
  for (uint32_t offset : {0x28u, 0x2Au, 0x3Au, 0x3Cu}) EXPECT_EQ(bench.board().fpga().Stored(offset), 0) << offset;
}

}  // namespace

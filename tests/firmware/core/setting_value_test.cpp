// Setting values without a slot: limits, digit counts and the colour LED
// registers.
#include "firmware/core/setting_value.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/core/parameter_table.h"
#include "tests/support/fw_bench.h"

namespace {

int32_t Value(const CSettingValue& setting) {
  int32_t value = 0;
  setting.Get(&value);
  return value;
}

TEST(SettingValue, OutsideTheLimitsNothingChanges) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // The limits are -1 and 255, both allowed, and the value starts at the default of -1. A
    // refused Set or SetNoSave returns -1 and keeps the old value.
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
    // The reset goes back to -1, not to the 255 that Set accepted earlier.
    EXPECT_EQ(Value(setting), -1);
  }));
}

TEST(SettingValue, DigitCount) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    const CSettingValue setting("Test            ", 0, 999999, nullptr, 0);
    // The minus sign counts as a digit, so -10 needs 3, and the count stops at 8 even for the nine
    // digits of 123456789. The setting's own maximum of 999999 plays no part: 12345678 is still
    // counted in full.
    const std::vector<std::pair<int32_t, uint32_t>> cases = {
        {0, 1}, {9, 1}, {10, 2}, {-1, 2}, {-9, 2}, {-10, 3}, {999999, 6}, {12345678, 8}, {123456789, 8}, {-128, 4}};
    for (const auto& c : cases) {
      uint32_t count = 0;
      EXPECT_EQ(setting.GetDigitCount(c.first, &count), 0);
      EXPECT_EQ(count, c.second) << c.first;
    }
  }));
}

TEST(SettingEditor, OtherSettingsLeaveTheColourLedRegistersAlone) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // The register keeps 16 bits, so 0x12345 is stored as 0x2345.
    SetColorLedRegister(SettingByNumber(kSettingCycleB), 0x12345);
    SetColorLedRegister(SettingByNumber(kSettingCycleB + 1), 77);  // "OnTime R:       "
    SetColorLedRegister(SettingByNumber(kSettingRollbackFlag), 3);
  }));
  EXPECT_EQ(bench.board().fpga().Stored(0x2C), 0x2345);
  EXPECT_EQ(bench.board().fpga().Stored(0x38), 77);
  // The 3 given with the rollback flag must show up in none of these registers, and neither may
  // the two colour values spill into a neighbour.
  for (uint32_t offset : {0x28u, 0x2Au, 0x3Au, 0x3Cu}) EXPECT_EQ(bench.board().fpga().Stored(offset), 0) << offset;
}

}  // namespace

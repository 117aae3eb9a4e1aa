// The settings, counters and slots of each build, by number and address.
#include "firmware/core/parameter_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fw_bench.h"

namespace {

// A number absent from a build gives a null setting; turning it into "(none)" lets the test
// compare it as text instead of dereferencing it.
std::string Label(const CSettingValue* setting) { return setting ? setting->GetLabel() : "(none)"; }

// There is no null check here, unlike in Label, so pass only numbers that exist in the build under
// test.
int32_t Default(const CSettingValue* setting) {
  int32_t value = 0;
  setting->GetDefault(&value);
  return value;
}

TEST(ParameterTable, EachBuildHasItsObjects) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    uint32_t settings = 0, counters = 0, slots = 0;
    for (uint32_t n = 1; n <= 251; ++n) settings += SettingByNumber(n) != nullptr;
    for (uint32_t n = 1; n <= 22; ++n) counters += CounterByNumber(n) != nullptr;
    // EepParamAt answers null for an address inside a slot, as 129 shows below, so walking all 512
    // addresses counts a slot once, at its first byte.
    for (uint32_t a = 0; a < 512; ++a) slots += EepParamAt(a) != nullptr;
    EXPECT_EQ(settings, kModel5310 ? 189u : 251u);
    EXPECT_EQ(counters, kModel5310 ? 15u : 22u);
    EXPECT_EQ(slots, kModel5310 ? 165u : 178u);
    EXPECT_EQ(SettingByNumber(252), nullptr);
    EXPECT_EQ(EepParamAt(129), nullptr);  // inside a 2-byte slot of the host list

    EXPECT_EQ(Label(SettingByNumber(1)), "                ");
    EXPECT_EQ(Label(SettingByNumber(kSettingRollbackFlag)), "Rollback Flag   ");
    EXPECT_EQ(Label(SettingByNumber(173)), "Key Enable       ");
    EXPECT_EQ(std::string(CounterByNumber(18)->GetLabel()), "On Time         ");
    // The same number can mean different settings in the two builds: 10 is the barcode setting in
    // one and the slitter output in the other, and 42 differs in its default. Code that uses a
    // number must therefore know the build. One slot likewise sits at address 222 in one build and
    // at 223 in the other.
    if (kModel5310) {
      EXPECT_EQ(Label(SettingByNumber(8)), "(none)");
      EXPECT_EQ(Label(SettingByNumber(10)), "Barcode         ");
      EXPECT_EQ(Default(SettingByNumber(10)), 128);
      EXPECT_EQ(Label(SettingByNumber(245)), "7000PUMode:     ");
      EXPECT_EQ(Default(SettingByNumber(42)), 0);
      EXPECT_NE(EepParamAt(222), nullptr);
      EXPECT_EQ(EepParamAt(223), nullptr);
      EXPECT_EQ(CounterByNumber(13), nullptr);
    } else {
      EXPECT_EQ(Label(SettingByNumber(8)), "SlitterIn       ");
      EXPECT_EQ(Label(SettingByNumber(10)), "SlitterOut      ");
      EXPECT_EQ(Label(SettingByNumber(245)), "8bit A/D:       ");
      EXPECT_EQ(Default(SettingByNumber(42)), 4);
      EXPECT_EQ(EepParamAt(222), nullptr);
      EXPECT_NE(EepParamAt(223), nullptr);
      EXPECT_EQ(std::string(CounterByNumber(13)->GetLabel()), "L-Slit          ");
    }
    // A setting without a slot starts at its default at every power-on.
    int32_t value = -1;
    // The variable starts at -1, so the 0 can only have come from Get.
    SettingByNumber(1)->Get(&value);
    EXPECT_EQ(value, 0);
  }));
}

}  // namespace

// The power-on hour meter kept by the LED task.
#include "firmware/core/hour_meter.h"

#include <gtest/gtest.h>

#include "tests/support/fw_bench.h"

namespace {

using vcpu::kSecond;

// Each test boots a fresh printer and runs it to its main loop, then sets or reads the firmware's
// counters directly between stretches of virtual time.
class HourMeter : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = fwtest::BootPrinter();
    ASSERT_TRUE(printer_->RunUntilConsole("Main Loop ...", 60 * kSecond));
    ASSERT_EQ(g_ulHourMeterRun, 1u);
  }
  std::unique_ptr<board::Printer> printer_;
};

TEST_F(HourMeter, CountsMinutesInVirtualTime) {
  const uint32_t minutes = g_ulOnMinutes;
  // 59 s must end no minute, and 2 s more, 61 s in all, exactly one.
  ASSERT_TRUE(printer_->RunFor(59 * kSecond));
  EXPECT_EQ(g_ulOnMinutes, minutes);
  ASSERT_TRUE(printer_->RunFor(2 * kSecond));
  EXPECT_EQ(g_ulOnMinutes, minutes + 1);
}

TEST_F(HourMeter, CarriesIntoTheHours) {
  g_ulOnHours = 41;
  g_ulOnMinutes = 59;
  // One minute end carries 41 h 59 min to 42 h 0 min.
  ASSERT_TRUE(printer_->RunFor(61 * kSecond));
  EXPECT_EQ(g_ulOnHours, 42u);
  EXPECT_EQ(g_ulOnMinutes, 0u);
  // The main loop has written both to the EEPROM.
  const board::MicrowireEeprom& part = printer_->board().eeproms().eeprom();
  EXPECT_EQ(part.Byte(59), 42);
  EXPECT_EQ(part.Byte(60), 0);
  EXPECT_EQ(part.Byte(61), 0);
}

TEST_F(HourMeter, StopsAt65535Hours) {
  g_ulOnHours = 65535;
  g_ulOnMinutes = 12;
  // 125 s spans two minute ends, so unchanged minutes show that the whole meter stops, not just
  // the hours.
  ASSERT_TRUE(printer_->RunFor(125 * kSecond));
  EXPECT_EQ(g_ulOnHours, 65535u);
  EXPECT_EQ(g_ulOnMinutes, 12u);
}

}  // namespace

// The power-on hour meter kept by the LED task.
#include <gtest/gtest.h>

#include "firmware/core/tasks.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kSecond;

class HourMeter : public ::testing::Test {
 protected:
  void SetUp() override {
    board::BoardOptions options;
    options.model = PRINTER_MODEL;
    printer_ = fwtest::BootPrinter(options);
    // Start-up (the USB controller's bring-up takes a second) loads the meter.
    ASSERT_TRUE(printer_->RunUntil([] { return g_ulHourMeterRun == 1; }, 5 * kSecond));
  }
  std::unique_ptr<board::Printer> printer_;
};

TEST_F(HourMeter, CountsMinutesInVirtualTime) {
  const uint32_t minutes = g_ulOnMinutes;
  ASSERT_TRUE(printer_->RunFor(59 * kSecond));
  EXPECT_EQ(g_ulOnMinutes, minutes);
  ASSERT_TRUE(printer_->RunFor(2 * kSecond));
  EXPECT_EQ(g_ulOnMinutes, minutes + 1);
}

TEST_F(HourMeter, CarriesIntoTheHours) {
  g_ulOnHours = 41;
  g_ulOnMinutes = 59;
  ASSERT_TRUE(printer_->RunFor(61 * kSecond));
  EXPECT_EQ(g_ulOnHours, 42u);
  EXPECT_EQ(g_ulOnMinutes, 0u);
}

TEST_F(HourMeter, StopsAt65535Hours) {
  g_ulOnHours = 65535;
  g_ulOnMinutes = 12;
  ASSERT_TRUE(printer_->RunFor(125 * kSecond));
  EXPECT_EQ(g_ulOnHours, 65535u);
  EXPECT_EQ(g_ulOnMinutes, 12u);
}

}  // namespace

// The SDK library against the booted firmware in this process, paced to the
// wall clock: the cable is pulled (VBUS off) under the selected printer and
// plugged in again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/sdk/VB5310upgrade.h"
#include "platform/board/usb0.h"
#include "tests/firmware/driver/usb_rig.h"
#include "tests/platform/usb/fake_device.h"
#include "tests/support/fw_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

bool PollUntil(const std::function<bool()>& done, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

SdkResultCode StatusCode() {
  SdkResultCode rc = 0xFFFF;
  pxrusb_status(&rc);
  return rc;
}

WORD ListCount() {
  BYTE list[PXRUSB_MAX_PRINTERS];
  return pxrusb_listupPrinter(list);
}

TEST(SdkOnFirmwarePlug, PulledCableGives2000AndThePrinterIsListedAgainWhenPluggedIn) {
  usbtest::TempBus bus;
  ::setenv("PRINTER_USB_BUS", bus.path().c_str(), 1);
  ::setenv("WIN32_MUTEX_DIR", bus.path().c_str(), 1);
  board::BoardOptions options;
  options.model = PRINTER_MODEL;
  options.state_dir = fwtest::FreshStateDir();
  options.publish_usb = true;
  options.usb_bus_dir = bus.path();
  std::unique_ptr<board::Printer> printer = fwtest::BootPrinter(options);
  usbcable::DeviceEnd* cable = printer->board().usb0().cable();
  ASSERT_TRUE(fwtest::RunUntilFromCable(*printer, [cable] { return cable->IsEnumerated(); }));
  fwtest::BackgroundRun run(*printer, 1);

  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  ASSERT_EQ(ListCount(), 1);
  ASSERT_EQ(StatusCode(), SDK_RC_OK);

  printer->board().usb0().Unplug();
  EXPECT_TRUE(PollUntil([] { return StatusCode() == SDK_RC_NOT_SELECTED; }, std::chrono::seconds(2)));
  EXPECT_EQ(ListCount(), 0);

  printer->board().usb0().Plug();
  EXPECT_TRUE(PollUntil([] { return ListCount() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(pxrusb_selectPrinter(PXRUSB_NO_PRINTER, &rc), PXRUSB_NO_PRINTER);  // the pulled one stays deselected
  BYTE list[PXRUSB_MAX_PRINTERS];
  ASSERT_EQ(pxrusb_listupPrinter(list), 1);
  EXPECT_EQ(pxrusb_selectPrinter(list[0], &rc), list[0]);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
  pxrusb_close();
}

}  // namespace

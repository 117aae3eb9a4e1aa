// The SDK library against the booted firmware in this process, paced to the
// wall clock: the cable is pulled (VBUS off) under the selected printer and
// plugged in again.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "host/sdk/VB5310upgrade.h"
#include "tests/integration/host_on_firmware.h"

namespace {

using hosttest::PollUntil;
using hosttest::StatusCode;

WORD ListCount() {
  BYTE list[PXRUSB_MAX_PRINTERS];
  return pxrusb_listupPrinter(list);
}

TEST(SdkOnFirmwarePlug, PulledCableGives2000AndThePrinterIsListedAgainWhenPluggedIn) {
  usbtest::TempBus bus;
  std::unique_ptr<board::Printer> printer = hosttest::BootPublishedPrinter(bus);
  ASSERT_NE(printer, nullptr);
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
  BYTE list[PXRUSB_MAX_PRINTERS];
  ASSERT_EQ(pxrusb_listupPrinter(list), 1);
  // Selected again by its index, which may be the one it had before.
  EXPECT_EQ(pxrusb_selectPrinter(list[0], &rc), list[0]);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
  pxrusb_close();
}

}  // namespace

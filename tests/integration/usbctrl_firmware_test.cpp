// The USB access library against the booted firmware in this process, paced
// to the wall clock: the printer is found, opened into a slot, tells its
// device ID, answers a command through the two pipes and goes away with the
// cable.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "firmware/base/model.h"
#include "host/usbctrl/VB5310UsbCtrl.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/host_on_firmware.h"

namespace {

using hosttest::PollUntil;

// Boots a simulated printer on a temporary bus and drives it through the SDKUsb calls of the host
// library. The slot number from the first open is the key to the calls that follow: presence
// check, path, device ID and the two pipe handles. A status request then goes out on one pipe and
// its reply comes back on the other. Last, the cable is pulled and put back, and the printer must
// reappear under its earlier path.
TEST(UsbCtrlOnFirmware, OpensTheBootedPrinterAndTalksThroughItsPipes) {
  // Locals are destroyed in reverse order, so the run ends before the printer it refers to, and
  // the printer before the bus.
  usbtest::TempBus bus;
  std::unique_ptr<board::Printer> printer = hosttest::BootPublishedPrinter(bus);
  ASSERT_NE(printer, nullptr);
  fwtest::BackgroundRun run(*printer, 1);

  const int slot = SDKUsb_Open(0);
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(SDKUsb_Open(0), slot);  // the same printer stays in its slot
  EXPECT_EQ(SDKUsb_CheckDevice(slot), 1);
  char path[300] = {};
  ASSERT_EQ(SDKUsb_GetDeviceName(DWORD(slot), path), 1);

  BYTE id[512] = {};
  // Goes in as the buffer's capacity and comes back as the ID's length.
  DWORD length = sizeof id;
  ASSERT_EQ(SDKUsb_GetDeviceIDString(DWORD(slot), id, &length), 1);
  const std::string text(reinterpret_cast<const char*>(id));
  EXPECT_EQ(length, text.size() + 3);
  EXPECT_NE(text.find(kModel5310 ? "MDL:VELOR 5310 Photo Printer;" : "MDL:VELOR GLIMPSE 5360 Photo Printer;"),
            std::string::npos)
      << text;

  HANDLE write = SDKUsb_GetPipeHandle(DWORD(slot), 0, 0, 0);
  HANDLE read = SDKUsb_GetPipeHandle(DWORD(slot), 0, 1, 0);
  ASSERT_NE(write, INVALID_HANDLE_VALUE);
  ASSERT_NE(read, INVALID_HANDLE_VALUE);
  // The command goes low byte first: 0x1234 would be sent as 0x34, 0x12.
  const SHostRequestHead request{uint8_t(kCmdGetStatus & 0xFF), uint8_t(kCmdGetStatus >> 8), 0};
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(write, &request, sizeof request, &n, nullptr));
  EXPECT_EQ(n, sizeof request);
  BYTE reply[1024] = {};
  // One read must deliver header and status together, as the count below is their sum.
  ASSERT_TRUE(ReadFile(read, reply, sizeof reply, &n, nullptr));
  const uint32_t status_size = StatusReplySize(kModel5310);
  ASSERT_EQ(n, sizeof(SHostReplyHeader) + status_size);
  SHostReplyHeader header;
  std::memcpy(&header, reply, sizeof header);
  EXPECT_EQ(header.ucKind, kReplyKindAccepted);
  EXPECT_EQ(header.usLength, status_size);
  SDKUsb_ClosePipe(write);
  SDKUsb_ClosePipe(read);

  printer->board().usb0().Unplug();
  // The firmware runs in the background, so the unplugging is awaited rather than expected at
  // once.
  EXPECT_TRUE(PollUntil([slot] { return SDKUsb_CheckDevice(slot) == 0; }, std::chrono::seconds(2)));
  EXPECT_EQ(SDKUsb_Open(0), -1);
  SDKUsb_Close(DWORD(slot));

  printer->board().usb0().Plug();
  int again = -1;
  // Each attempt stores its result, so the slot that ends the wait is the one checked and closed
  // below; after a timeout it stays negative and the close is skipped.
  EXPECT_TRUE(PollUntil([&again] { return (again = SDKUsb_Open(0)) >= 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(SDKUsb_CheckDeviceName(0), again);
  char path_again[300] = {};
  EXPECT_EQ(SDKUsb_GetDeviceName(DWORD(again), path_again), 1);
  EXPECT_STREQ(path_again, path) << "back under the same path";
  if (again >= 0) SDKUsb_Close(DWORD(again));
}

}  // namespace

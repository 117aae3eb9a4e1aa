// The whole firmware on the bus: it boots, connects once its command layer
// is ready, and a host enumerates it and exchanges a command with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/hostif/usb_identity.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/driver/usb_rig.h"

namespace {

using fwtest::RawUsbHost;
using usbcable::Status;
using Bytes = std::vector<uint8_t>;

TEST(UsbBoot, AHostEnumeratesTheBootedPrinterAndGetsAnswers) {
  usbtest::TempBus bus;
  board::BoardOptions options = fwtest::BenchOptions();
  options.publish_usb = true;
  options.usb_bus_dir = bus.path();
  auto printer = fwtest::BootPrinter(options);
  usbcable::DeviceEnd* cable = printer->board().usb0().cable();
  ASSERT_TRUE(fwtest::RunUntilFromCable(*printer, [cable] { return cable->IsEnumerated(); }));
  // What the command layer handed to the driver at start-up.
  const Bytes device(g_aucUsbDeviceDescriptor.begin(), g_aucUsbDeviceDescriptor.end());
  const uint32_t id_length = static_cast<uint32_t>(g_aucUsbDeviceId[0]) << 8 | g_aucUsbDeviceId[1];
  const Bytes id(g_aucUsbDeviceId.begin(), g_aucUsbDeviceId.begin() + id_length);
  std::string serial;  // a string slot: text length, index, then UTF-16LE text
  for (size_t i = 2; i < g_aucUsbSerialString.size(); i += 2) serial += static_cast<char>(g_aucUsbSerialString[i]);

  RawUsbHost host(bus.path(), board::UsbDeviceName(options.model, options.state_dir));
  ASSERT_TRUE(host.Open());
  fwtest::BackgroundRun run(*printer, 10);
  RawUsbHost::Enumeration e;
  ASSERT_TRUE(host.Enumerate(&e));
  EXPECT_EQ(e.device, device);
  EXPECT_EQ(e.device_id, id);
  ASSERT_FALSE(e.strings.empty());
  if (device[16] != 0) {
    EXPECT_EQ(e.strings.back(), serial);
  }

  // A request through the command layer, answered at once: Get Serial No.
  const SHostRequestHead request = {static_cast<uint8_t>(kCmdGetSerialNo), kHostClassQuery, 0};
  ASSERT_EQ(host.BulkWrite(&request, sizeof request), Status::kOk);
  const RawUsbHost::Reply reply = host.BulkRead(512);
  ASSERT_EQ(reply.status, Status::kOk);
  ASSERT_EQ(reply.data.size(), sizeof(SHostReplyHeader) + 8);
  EXPECT_EQ(reply.data[0], kReplyKindAccepted);
  EXPECT_EQ(reply.data[8] | reply.data[9] << 8, 8);
}

}  // namespace

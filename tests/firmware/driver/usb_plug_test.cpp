// Pulling and plugging the cable, and a board reset, as the host and the
// firmware see them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/firmware/driver/usb_rig.h"

namespace {

using fwtest::UsbRig;
using usbcable::Status;
using vcpu::kSecond;
using Bytes = std::vector<uint8_t>;

// The first byte picks the service's echo, so the same three bytes are both the request and the
// expected reply.
const Bytes kEcho = {'E', 'h', 'i'};

// Call it only with the firmware running in the background, since the service's polling loop
// produces the reply; a failed write skips the read.
bool Echoes(UsbRig& rig) {
  return rig.host().BulkWrite(kEcho.data(), kEcho.size()) == Status::kOk && rig.host().BulkRead(64).data == kEcho;
}

TEST(UsbPlug, UnplugAndReplugAreSeenByBothSides) {
  UsbRig rig;
  ASSERT_TRUE(rig.Start());
  rig.usb0().HoldBulkIn(true);  // the reply fills the FIFO and waits there
  rig.RunInBackground();
  const Bytes write = UsbRig::WriteCommand(2000);
  ASSERT_EQ(rig.host().BulkWrite(write.data(), write.size()), Status::kOk);
  rig.usb0().Unplug();
  EXPECT_EQ(rig.host().BulkRead(64).status, Status::kDetached);
  // The log has no lock, so the background run must stop before the predicate reads it; the
  // firmware then advances under RunUntilFromCable until the held write returns and logs its
  // result.
  rig.Pause();
  ASSERT_TRUE(fwtest::RunUntilFromCable(rig.printer(), [&] { return !rig.log().write_results.empty(); }));
  EXPECT_EQ(rig.log().write_results[0], -2) << "the firmware's write sees VBUS gone";
  EXPECT_FALSE(rig.usb0().Vbus());

  const uint32_t epoch = rig.host().info().epoch;
  // The hold must go before the new attach, or the final echo reply would stay stuck in the FIFO.
  rig.usb0().HoldBulkIn(false);
  rig.usb0().Plug();
  usbcable::DeviceEnd* cable = rig.usb0().cable();
  ASSERT_TRUE(fwtest::RunUntilFromCable(rig.printer(), [&] { return cable->IsEnumerated(); }));
  ASSERT_TRUE(rig.host().Open());
  EXPECT_GT(rig.host().info().epoch, epoch);
  rig.RunInBackground();
  EXPECT_TRUE(Echoes(rig));
}

TEST(UsbPlug, ABoardResetLooksLikeDetachAndReattach) {
  UsbRig rig;
  ASSERT_TRUE(rig.Start());
  usbcable::DeviceEnd* cable = rig.usb0().cable();
  const uint32_t epoch = rig.host().info().epoch;
  const std::string socket = cable->SocketPath();
  rig.printer().board().RequestReset("test");
  // The boot in Start counts as the first, so 2 means the reset has restarted the board.
  ASSERT_TRUE(rig.printer().RunUntil([&] { return rig.printer().Boots() == 2; }, kSecond));
  EXPECT_FALSE(cable->IsAttached()) << "off the bus until the firmware connects again";
  EXPECT_EQ(rig.host().GetDescriptor(1, 0, 18).status, Status::kDetached);
  ASSERT_TRUE(fwtest::RunUntilFromCable(rig.printer(), [&] { return cable->IsEnumerated(); }));
  ASSERT_TRUE(rig.host().Open());
  EXPECT_GT(rig.host().info().epoch, epoch);
  EXPECT_EQ(cable->SocketPath(), socket);
  rig.RunInBackground();
  EXPECT_TRUE(Echoes(rig));
}

}  // namespace

// The printer's USB device on the cable bus: its name and its publication.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/board/board.h"
#include "platform/usb/usb_host_end.h"
#include "tests/platform/usb/fake_device.h"

namespace {

// Two short-lived state directories.
class UsbDevice : public ::testing::Test {
 protected:
  usbtest::TempBus bus_;
  // TempBus serves here only for its path(): neither state directory is ever passed as a bus.
  usbtest::TempBus state_a_;
  usbtest::TempBus state_b_;
};

TEST_F(UsbDevice, NameIsStableForAStateDirectoryAndDistinctOtherwise) {
  const std::string name = board::UsbDeviceName(5360, state_a_.path());
  EXPECT_TRUE(usbcable::IsValidDeviceName(name)) << name;
  // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
  // name is left open.
  EXPECT_EQ(name.rfind("PXR5360-", 0), 0u) << name;
  EXPECT_EQ(board::UsbDeviceName(5360, state_a_.path() + "/."), name) << "the same directory, spelt otherwise";
  EXPECT_NE(board::UsbDeviceName(5310, state_a_.path()), name);
  EXPECT_NE(board::UsbDeviceName(5360, state_b_.path()), name);
  // A directory spelt relative to the working one, before and after it is made.
  const std::string later = state_a_.path() + "/later";
  // relative() also accepts a path that does not exist yet, which the name taken before creation
  // relies on.
  const std::string relative = std::filesystem::relative(later).string();
  const std::string before = board::UsbDeviceName(5360, relative);
  std::filesystem::create_directory(later);
  EXPECT_EQ(board::UsbDeviceName(5360, relative), before);
  EXPECT_EQ(board::UsbDeviceName(5360, later), before);
}

TEST_F(UsbDevice, ABoardPublishesItsDeviceUnderItsName) {
  board::BoardOptions options;
  options.state_dir = state_a_.path();
  options.publish_usb = true;
  options.usb_bus_dir = bus_.path();
  // Built from the same model and directory the board receives, so the queries look for the name
  // it should publish.
  const std::string name = board::UsbDeviceName(options.model, options.state_dir);
  usbcable::DeviceInfo info;
  {
    board::Board b(options);
    // Fatal on failure, since the checks below read info.
    ASSERT_EQ(usbcable::QueryDevice(bus_.path(), name, &info), usbcable::Status::kOk);
    EXPECT_TRUE(info.plugged);
    EXPECT_FALSE(info.connected) << "on the bus only once the firmware connects";
    // Needs b still alive: the same options give the same name on the same bus.
    EXPECT_THROW(board::Board second(options), std::runtime_error) << "the name is taken";
  }
  // The block's end destroyed b, which must take its device off the bus.
  EXPECT_EQ(usbcable::QueryDevice(bus_.path(), name, &info), usbcable::Status::kNoDevice);
}

}  // namespace

// A printer booted in this process and published on a private bus, for the
// host-library tests against the firmware of one model.
#pragma once

#include <stdlib.h>

#include <memory>

#include "platform/board/usb0.h"
#include "tests/firmware/driver/usb_rig.h"
#include "tests/integration/poll_until.h"
#include "tests/platform/usb/fake_device.h"
#include "tests/support/fw_bench.h"

namespace hosttest {

// The firmware of this test's model booted on a fresh board, its USB device
// enumerated on `bus` (which the host libraries find through the
// environment), paused: the caller starts a BackgroundRun.
inline std::unique_ptr<board::Printer> BootPublishedPrinter(const usbtest::TempBus& bus) {
  ::setenv("PRINTER_USB_BUS", bus.path().c_str(), 1);
  ::setenv("WIN32_MUTEX_DIR", bus.path().c_str(), 1);
  board::BoardOptions options = fwtest::BenchOptions();
  options.publish_usb = true;
  options.usb_bus_dir = bus.path();
  std::unique_ptr<board::Printer> printer = fwtest::BootPrinter(options);
  usbcable::DeviceEnd* cable = printer->board().usb0().cable();
  if (!fwtest::RunUntilFromCable(*printer, [cable] { return cable->IsEnumerated(); })) return nullptr;
  return printer;
}

}  // namespace hosttest

/*
 * Pairs a booted printer with a raw host through one bus folder and a device name derived from the
 * board's options; the host opens only after enumeration and the application's ready state.
 */
#include "tests/support/cabled_printer.h"

#include "platform/board/usb0.h"
#include "tests/support/temp_dirs.h"

namespace fwtest {

CabledPrinter::CabledPrinter(board::BoardOptions options) : bus_(testsupport::MakeTempDir("usbbus", "/tmp")) {
  options.publish_usb = true;
  options.usb_bus_dir = bus_;
  // Comes before the boot because the next line moves the options away.
  host_ = std::make_unique<RawUsbHost>(bus_, board::UsbDeviceName(options.model, options.state_dir));
  printer_ = BootPrinter(std::move(options));
}

CabledPrinter::~CabledPrinter() { host_->Close(); }

bool CabledPrinter::Start(vcpu::Nanos limit) {
  usbcable::DeviceEnd* cable = printer_->board().usb0().cable();
  return RunUntilFromCable(*printer_, [cable] { return cable->IsEnumerated(); }) &&
         printer_->RunUntil(ApplicationReady, limit) && host_->Open();
}

}  // namespace fwtest

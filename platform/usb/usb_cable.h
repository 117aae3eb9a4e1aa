// Virtual USB cable: what both ends share.
//
// Each printer program publishes its USB device on a local "bus": one
// Unix-domain socket per device, <bus dir>/<device name>.sock.  The bus
// directory is $PRINTER_USB_BUS, or the user's own when unset.
// The device end (usb_device_end.h) lives in the printer process; the host end
// (usb_host_end.h) is used by the Win32 stand-in and by tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace usbcable {

// Result of a cable operation.
enum class Status : uint8_t {
  kOk = 0,
  kStall = 1,     // the device stalled the control transfer
  kNoDevice = 2,  // no such device on the bus, or not present (attached and enumerated)
  kDetached = 3,  // the device detached (unplug, soft disconnect, reset) or its program ended
  kClosed = 4,    // the handle was closed
  kAborted = 5,   // the pipe was aborted (or the device was reset) while the call waited
  kTimeout = 6,   // the call's time-out ran out
  kInvalid = 7,   // a request the handle cannot carry (wrong pipe direction, bad argument)
  kIoError = 8,   // socket failure other than a detach
};
const char* StatusName(Status s);

// The bus directory: $PRINTER_USB_BUS, else one of the user's own, made
// with mode 0700 when missing: $XDG_RUNTIME_DIR/printer-usb-bus, or
// <$TMPDIR or /tmp>/printer-usb-bus-<user ID>.
std::string BusDirectory();

// Socket file of a device on a bus.
std::string DeviceSocketPath(const std::string& busDir, const std::string& name);

// A device name is the instance part of the Windows device path, so it may hold
// only letters, digits and . _ - & (at most 64 characters).
bool IsValidDeviceName(const std::string& name);

// What a device publishes on the bus (read by the host end without any
// control transfer: the device end enumerated the device itself).
struct DeviceInfo {
  std::string name;
  bool plugged = false;     // VBUS present
  bool connected = false;   // controller's soft connect
  bool attached = false;    // plugged && connected
  bool enumerated = false;  // the plug-in enumeration completed since the last attach
  uint32_t epoch = 0;       // number of the current attach (changes at every re-attach)
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string serial;  // serial-number string (empty when the device names none)
  // Endpoint addresses of interface 0, alternate 0, in descriptor order: pipe
  // number i of the host end is pipeEndpoints[i] (0x02 bulk OUT, 0x81 bulk IN).
  std::vector<uint8_t> pipeEndpoints;

  bool present() const { return attached && enumerated; }
};

// Standard request helpers.
struct SetupPacket {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;

  void ToBytes(uint8_t out[8]) const;
  static SetupPacket FromBytes(const uint8_t in[8]);
  bool isIn() const { return (bmRequestType & 0x80) != 0; }
};

namespace req {
constexpr uint8_t kGetStatus = 0, kClearFeature = 1, kSetFeature = 3, kSetAddress = 5, kGetDescriptor = 6,
                  kSetDescriptor = 7, kGetConfiguration = 8, kSetConfiguration = 9;
constexpr uint8_t kDescDevice = 1, kDescConfiguration = 2, kDescString = 3, kDescInterface = 4, kDescEndpoint = 5;
// Printer class (bmRequestType 0xA1: class, interface, device-to-host).
constexpr uint8_t kPrinterGetDeviceId = 0;
constexpr uint8_t kPrinterGetPortStatus = 1;
constexpr uint8_t kPrinterSoftReset = 2;
}  // namespace req

}  // namespace usbcable

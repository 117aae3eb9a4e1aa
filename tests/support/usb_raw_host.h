// A raw USB host on the virtual cable's host end, for tests: it opens one
// device of a bus with its bulk pipes and makes the requests a host makes,
// returning what the device answered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/usb_host_end.h"

namespace fwtest {

class RawUsbHost {
 public:
  struct Reply {
    usbcable::Status status = usbcable::Status::kIoError;
    std::vector<uint8_t> data;
    bool ok() const { return status == usbcable::Status::kOk; }
  };

  // What a host learns when it enumerates a device.
  struct Enumeration {
    std::vector<uint8_t> device;         // device descriptor
    std::vector<uint8_t> configuration;  // the whole configuration set
    std::vector<uint8_t> language_ids;   // string descriptor 0
    std::vector<std::string> strings;    // manufacturer, product, serial number
    std::vector<uint8_t> device_id;      // IEEE 1284 device ID with its length
  };

  RawUsbHost(std::string bus_dir, std::string name);

  // Waits until the device is present on the bus, then opens it and the
  // pipes of its bulk OUT and bulk IN endpoints.
  bool Open(int timeout_ms = 5000);
  void Close();
  // The bulk IN pipe alone, closed and opened again, as by a host that
  // reads nothing meanwhile (the device is open).
  void CloseIn();
  bool OpenIn();
  const usbcable::DeviceInfo& info() const { return device_->info(); }

  Reply Control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                int timeout_ms = usbcable::HostConnection::kDefaultControlTimeoutMs);
  Reply GetDescriptor(uint8_t type, uint8_t index, uint16_t length, uint16_t language = 0);
  Reply GetStatus(uint8_t recipient, uint16_t index);
  Reply GetDeviceId(uint16_t length);
  usbcable::Status SetAddress(uint8_t address);
  usbcable::Status SetConfiguration(uint8_t value);
  usbcable::Status SetFeature(uint8_t recipient, uint16_t feature, uint16_t index);
  usbcable::Status ClearFeature(uint8_t recipient, uint16_t feature, uint16_t index);

  // Enumerates as a host does at plug-in: device descriptor (its first 8
  // bytes, then all), address, configuration (its head, then the whole set),
  // language IDs and the strings the device descriptor names, configuration
  // value, and the printer's device ID.
  bool Enumerate(Enumeration* out, uint8_t address = 1);

  // A write the device does not take within `timeout_ms` (< 0: no limit)
  // ends with kTimeout.
  usbcable::Status BulkWrite(const void* data, size_t length, int timeout_ms = -1);
  // One bulk IN read of at most `capacity` bytes.
  Reply BulkRead(size_t capacity, int timeout_ms = 5000);

  // The text of a string descriptor (UTF-16LE with one-byte characters).
  static std::string StringText(const std::vector<uint8_t>& descriptor);

 private:
  std::string bus_dir_;
  std::string name_;
  std::shared_ptr<usbcable::HostConnection> device_;
  std::shared_ptr<usbcable::HostConnection> out_;
  std::shared_ptr<usbcable::HostConnection> in_;
};

}  // namespace fwtest

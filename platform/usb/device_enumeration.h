// Private to platform/usb: what an operating system does once at plug-in,
// done by the device end itself at every attach: device descriptor, address,
// configuration (head, then the whole set), language IDs and serial string
// when the device names one, configuration value. It learns what the device
// publishes on the bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/usb_cable.h"

namespace usbcable {

class Enumeration {
 public:
  // A request of the enumeration and the step it belongs to.
  struct Request {
    int step;
    SetupPacket setup;
  };

  explicit Enumeration(std::string device_name) : device_name_(std::move(device_name)) {}

  // A new attach: forgets what was learnt; the first request.
  Request Begin();
  // The device answered step `step` with `st` (and IN data); the next
  // request, none when the enumeration ended (Done or Failed).
  std::optional<Request> Advance(int step, Status st, const uint8_t* data, size_t length);

  bool Done() const { return done_; }
  bool Failed() const { return failed_; }
  uint16_t VendorId() const { return vendor_id_; }
  uint16_t ProductId() const { return product_id_; }
  const std::string& Serial() const { return serial_; }
  // Endpoints of interface 0, alternate 0, in descriptor order.
  const std::vector<uint8_t>& Endpoints() const { return endpoints_; }
  uint8_t ConfigurationValue() const { return configuration_value_; }

 private:
  std::optional<Request> Fail(const char* what);
  Request SetConfiguration() const;
  void ParseConfiguration(const uint8_t* d, size_t n);

  std::string device_name_;
  bool done_ = false;
  bool failed_ = false;
  uint16_t vendor_id_ = 0;
  uint16_t product_id_ = 0;
  uint8_t serial_index_ = 0;
  uint16_t language_ = 0x0409;
  uint8_t configuration_value_ = 1;
  std::string serial_;
  std::vector<uint8_t> endpoints_;
};

}  // namespace usbcable

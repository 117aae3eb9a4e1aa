/*
 * Works out, step by step, the control requests that enumerate a device, and keeps what the
 * answers tell. It sends nothing itself: the caller carries out the request from Begin, passes the
 * answer to Advance with the same step number, and repeats this with each request it gets back.
 * Failures at the device, address or configuration steps end the run, while a missing serial
 * string does not.
 */
#include "platform/usb/device_enumeration.h"

#include <algorithm>
#include <cstdio>

namespace usbcable {
namespace {

// In the order of the requests. kLanguages and kSerial are left out when the device names no
// serial string.
enum Step : int { kDevice, kAddress, kConfigHead, kConfigFull, kLanguages, kSerial, kSetConfig };

// 0x80 marks a standard request to the device that returns data. The type goes in the high byte of
// wValue: type 2 with index 0 gives 0x0200.
SetupPacket GetDescriptor(uint8_t type, uint8_t index, uint16_t language, uint16_t length) {
  return SetupPacket{0x80, req::kGetDescriptor, uint16_t(type << 8 | index), language, length};
}

// Takes two bytes at a time, low byte first, and drops an odd last one. E9 00 is 0x00E9 and
// becomes C3 A9.
std::string Utf16LeToUtf8(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const unsigned c = unsigned(p[i]) | unsigned(p[i + 1]) << 8;
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

}  // namespace

// Assigning a fresh object puts each learnt field back to its initial value; only the name is
// carried over.
Enumeration::Request Enumeration::Begin() {
  *this = Enumeration(std::move(device_name_));
  return {kDevice, GetDescriptor(req::kDescDevice, 0, 0, 18)};
}

std::optional<Enumeration::Request> Enumeration::Fail(const char* what) {
  failed_ = true;
  std::fprintf(stderr, "[usbcable] %s: enumeration failed at %s\n", device_name_.c_str(), what);
  return std::nullopt;
}

Enumeration::Request Enumeration::SetConfiguration() const {
  return {kSetConfig, SetupPacket{0x00, req::kSetConfiguration, configuration_value_, 0, 0}};
}

void Enumeration::ParseConfiguration(const uint8_t* d, size_t n) {
  endpoints_.clear();
  int interface = -1, alternate = -1;
  for (size_t off = 0; off + 2 <= n;) {
    const uint8_t len = d[off], type = d[off + 1];
    // A length below 2 could keep the walk from moving on, and a descriptor that runs past the
    // data is cut off; both end the walk with the endpoints found so far.
    if (len < 2 || off + len > n) break;
    if (type == req::kDescInterface && len >= 4) {
      interface = d[off + 2];
      alternate = d[off + 3];
    } else if (type == req::kDescEndpoint && len >= 3 && interface == 0 && alternate == 0) {
      // An endpoint belongs to the interface descriptor last seen before it, which is why the walk
      // remembers that one's numbers.
      endpoints_.push_back(d[off + 2]);
    }
    off += len;
  }
}

std::optional<Enumeration::Request> Enumeration::Advance(int step, Status st, const uint8_t* d, size_t n) {
  const bool ok = st == Status::kOk;
  switch (step) {
    case kDevice:
      // The length is tested before d is read, here and in the steps below.
      if (!ok || n < 18 || d[1] != req::kDescDevice) return Fail("GET_DESCRIPTOR(device)");
      vendor_id_ = uint16_t(d[8] | d[9] << 8);
      product_id_ = uint16_t(d[10] | d[11] << 8);
      serial_index_ = d[16];
      return Request{kAddress, SetupPacket{0x00, req::kSetAddress, 1, 0, 0}};
    case kAddress:
      if (!ok) return Fail("SET_ADDRESS");
      return Request{kConfigHead, GetDescriptor(req::kDescConfiguration, 0, 0, 9)};
    case kConfigHead: {
      if (!ok || n < 9 || d[1] != req::kDescConfiguration) return Fail("GET_DESCRIPTOR(configuration)");
      configuration_value_ = d[5];
      // The head states the size of the whole set: bytes 20 00 mean 32. At least 9 are requested,
      // since the next step turns down anything shorter.
      const uint16_t total = std::max<uint16_t>(9, uint16_t(d[2] | d[3] << 8));
      return Request{kConfigFull, GetDescriptor(req::kDescConfiguration, 0, 0, total)};
    }
    case kConfigFull:
      if (!ok || n < 9 || d[1] != req::kDescConfiguration) return Fail("GET_DESCRIPTOR(configuration, full)");
      ParseConfiguration(d, n);
      if (serial_index_ == 0) return SetConfiguration();
      return Request{kLanguages, GetDescriptor(req::kDescString, 0, 0, 255)};
    case kLanguages:
      // No languages means no serial string, but the device still gets configured.
      if (!ok || n < 4 || d[1] != req::kDescString) return SetConfiguration();
      language_ = uint16_t(d[2] | d[3] << 8);
      return Request{kSerial, GetDescriptor(req::kDescString, serial_index_, language_, 255)};
    case kSerial:
      if (ok && n >= 2 && d[1] == req::kDescString) {
        // Trusts neither length alone: a descriptor of 10 bytes that arrived whole leaves 8 bytes
        // of text, four UTF-16 units. A stated length below 2 gives an empty string.
        const size_t len = std::min<size_t>(n, d[0]);
        serial_ = Utf16LeToUtf8(d + 2, len >= 2 ? len - 2 : 0);
      }
      return SetConfiguration();
    case kSetConfig:
      if (!ok) return Fail("SET_CONFIGURATION");
      done_ = true;
      return std::nullopt;
  }
  // An unknown step number ends here and sets neither Done nor Failed.
  return std::nullopt;
}

}  // namespace usbcable

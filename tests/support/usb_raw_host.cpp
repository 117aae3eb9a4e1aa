/*
 * Plays the host's side of a USB connection over three pipes: the device pipe for control
 * requests, and one bulk pipe in each direction. `Open` must succeed before any request, because
 * the transfer methods use the connections without checking them. The descriptor, status, address,
 * configuration and feature requests all go through `Control`, and `Enumerate` chains them in the
 * order of a plug-in, where each answer supplies lengths or indexes for later requests.
 */
#include "tests/support/usb_raw_host.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fwtest {

using usbcable::HostConnection;
using usbcable::SetupPacket;
using usbcable::Status;

namespace {

constexpr uint8_t kDeviceToHost = 0x80;
// Device to host (0x80), class request (0x20), addressed to an interface (0x01).
constexpr uint8_t kClassInterfaceIn = 0xA1;

// A pipe's number is the position of its endpoint address in the device's list; -1 when the device
// has no such endpoint.
int PipeOf(const usbcable::DeviceInfo& info, uint8_t endpoint) {
  const auto& eps = info.pipeEndpoints;
  const auto it = std::find(eps.begin(), eps.end(), endpoint);
  return it == eps.end() ? -1 : static_cast<int>(it - eps.begin());
}

}  // namespace

RawUsbHost::RawUsbHost(std::string bus_dir, std::string name) : bus_dir_(std::move(bus_dir)), name_(std::move(name)) {}

// The device is asked at least once, even with a timeout of 0. After a failure, connections
// already made stay open until `Close` or the next `Open`.
bool RawUsbHost::Open(int timeout_ms) {
  Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  usbcable::DeviceInfo info;
  while (usbcable::QueryDevice(bus_dir_, name_, &info) != Status::kOk || !info.present()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Status status;
  device_ = HostConnection::Open(bus_dir_, name_, HostConnection::kDevicePipe, 0, 0, &status);
  if (!device_) return false;
  // Bit 7 of an endpoint address is the direction: 0x02 is OUT endpoint 2, 0x81 is IN endpoint 1.
  const int out = PipeOf(device_->info(), 0x02);
  const int in = PipeOf(device_->info(), 0x81);
  if (out < 0 || in < 0) return false;
  out_ = HostConnection::Open(bus_dir_, name_, out, 0, 0, &status);
  in_ = HostConnection::Open(bus_dir_, name_, in, 0, 0, &status);
  return out_ && in_;
}

// Skips connections that are not open, so it may be called repeatedly or after a partial `Open`.
void RawUsbHost::Close() {
  for (auto* c : {&device_, &out_, &in_}) {
    if (*c) (*c)->Close();
    c->reset();
  }
}

void RawUsbHost::CloseIn() {
  if (in_) in_->Close();
  in_.reset();
}

// Looks the pipe up in the open device's information, so `device_` must still be connected.
bool RawUsbHost::OpenIn() {
  Status status;
  in_ = HostConnection::Open(bus_dir_, name_, PipeOf(device_->info(), 0x81), 0, 0, &status);
  return in_ != nullptr;
}

RawUsbHost::Reply RawUsbHost::Control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                                      uint16_t length, int timeout_ms) {
  Reply reply;
  const SetupPacket setup{request_type, request, value, index, length};
  const bool in = setup.isIn();
  // An OUT request with a length sends that many zero bytes, as callers have no way to pass data.
  // For an IN request this buffer is empty and the reply's has the full length.
  std::vector<uint8_t> out(in ? 0 : length);
  reply.data.resize(in ? length : 0);
  size_t got = 0;
  reply.status = device_->Control(setup, out.data(), reply.data.data(), reply.data.size(), &got, timeout_ms);
  // Cut to what really arrived, since a device may answer with less than asked; a failed request
  // leaves no data.
  reply.data.resize(reply.status == Status::kOk ? got : 0);
  return reply;
}

RawUsbHost::Reply RawUsbHost::GetDescriptor(uint8_t type, uint8_t index, uint16_t length, uint16_t language) {
  // The descriptor type is the high byte of the value and the index the low byte: type 2, index 0
  // gives 0x0200.
  return Control(kDeviceToHost, usbcable::req::kGetDescriptor, static_cast<uint16_t>(type << 8 | index), language,
                 length);
}

RawUsbHost::Reply RawUsbHost::GetStatus(uint8_t recipient, uint16_t index) {
  return Control(static_cast<uint8_t>(kDeviceToHost | recipient), usbcable::req::kGetStatus, 0, index, 2);
}

RawUsbHost::Reply RawUsbHost::GetDeviceId(uint16_t length) {
  return Control(kClassInterfaceIn, usbcable::req::kPrinterGetDeviceId, 0, 0, length);
}

Status RawUsbHost::SetAddress(uint8_t address) {
  return Control(0x00, usbcable::req::kSetAddress, address, 0, 0).status;
}

Status RawUsbHost::SetConfiguration(uint8_t value) {
  return Control(0x00, usbcable::req::kSetConfiguration, value, 0, 0).status;
}

Status RawUsbHost::SetFeature(uint8_t recipient, uint16_t feature, uint16_t index) {
  return Control(recipient, usbcable::req::kSetFeature, feature, index, 0).status;
}

Status RawUsbHost::ClearFeature(uint8_t recipient, uint16_t feature, uint16_t index) {
  return Control(recipient, usbcable::req::kClearFeature, feature, index, 0).status;
}

// Stops at the first request that fails; `out` then keeps what was learnt up to there.
bool RawUsbHost::Enumerate(Enumeration* out, uint8_t address) {
  using usbcable::req::kDescConfiguration;
  using usbcable::req::kDescDevice;
  using usbcable::req::kDescString;
  *out = Enumeration();
  const Reply head = GetDescriptor(kDescDevice, 0, 8);
  if (!head.ok() || head.data.size() != 8) return false;
  if (SetAddress(address) != Status::kOk) return false;
  // Byte 0 of a descriptor is its own length, so the first 8 bytes tell how much to ask for now.
  const Reply device = GetDescriptor(kDescDevice, 0, head.data[0]);
  if (!device.ok() || device.data.size() < 18) return false;
  out->device = device.data;
  const Reply config_head = GetDescriptor(kDescConfiguration, 0, 9);
  if (!config_head.ok() || config_head.data.size() != 9) return false;
  // Bytes 2 and 3 hold the length of the whole set, low byte first: 0x20, 0x00 means 32 bytes,
  // interfaces and endpoints included.
  const uint16_t total = static_cast<uint16_t>(config_head.data[2] | config_head.data[3] << 8);
  const Reply config = GetDescriptor(kDescConfiguration, 0, total);
  if (!config.ok()) return false;
  out->configuration = config.data;
  const Reply languages = GetDescriptor(kDescString, 0, 255);
  if (!languages.ok() || languages.data.size() < 4) return false;
  out->language_ids = languages.data;
  // The first language ID follows the two header bytes, so 0x09, 0x04 gives 0x0409. The strings
  // below are requested in this language.
  const uint16_t language = static_cast<uint16_t>(languages.data[2] | languages.data[3] << 8);
  for (int field = 14; field <= 16; ++field) {  // iManufacturer, iProduct, iSerialNumber
    const uint8_t index = out->device[field];
    // Index 0 means the device has no such string. Nothing is stored for it, so `strings` can have
    // fewer than three entries and positions can shift.
    if (index == 0) continue;
    const Reply text = GetDescriptor(kDescString, index, 255, language);
    if (!text.ok()) return false;
    out->strings.push_back(StringText(text.data));
  }
  // Byte 5 is the value that selects this configuration.
  if (SetConfiguration(config_head.data[5]) != Status::kOk) return false;
  const Reply id = GetDeviceId(1024);
  if (!id.ok()) return false;
  out->device_id = id.data;
  return true;
}

Status RawUsbHost::BulkWrite(const void* data, size_t length, int timeout_ms) {
  size_t accepted = 0;
  // The number of bytes accepted is dropped; callers see only the status.
  return out_->BulkWrite(data, length, &accepted, timeout_ms);
}

RawUsbHost::Reply RawUsbHost::BulkRead(size_t capacity, int timeout_ms) {
  Reply reply;
  reply.data.resize(capacity);
  size_t got = 0;
  reply.status = in_->BulkRead(reply.data.data(), capacity, &got, timeout_ms);
  reply.data.resize(reply.status == Status::kOk ? got : 0);
  return reply;
}

std::string RawUsbHost::StringText(const std::vector<uint8_t>& descriptor) {
  std::string text;
  // Trusts neither length alone: the smaller of the descriptor's own length byte and the bytes
  // received is the limit.
  const size_t length = descriptor.empty() ? 0 : std::min<size_t>(descriptor[0], descriptor.size());
  // Takes the low byte of each two-byte unit after the header: 06 03 41 00 42 00 gives "AB". An
  // odd last byte is left out.
  for (size_t i = 2; i + 1 < length; i += 2) text += static_cast<char>(descriptor[i]);
  return text;
}

}  // namespace fwtest

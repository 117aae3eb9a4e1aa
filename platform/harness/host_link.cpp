/*
 * Sends one request to a printer over its bulk pipes and reads one reply, with the pipes open only
 * for that exchange. Exchange wraps Transfer, which leaves the open connections in out_ and in_ so
 * that Close, called from another thread, can end a wait. The mutex guards these two and closed_,
 * but is not held while data moves. HostRequest builds the bytes that go out.
 */
#include "platform/harness/host_link.h"

#include <algorithm>
#include <cstring>

#include "protocol/usb_protocol.h"

namespace board {
namespace {

// Bit 7 of a USB endpoint address is its direction: 0x02 is endpoint 2 towards the device, 0x81
// endpoint 1 towards the host.
constexpr uint8_t kBulkOut = 0x02;
constexpr uint8_t kBulkIn = 0x81;

}  // namespace

bool HostLink::Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply, int write_timeout_ms,
                        int reply_timeout_ms, std::string* why) {
  const std::string failure = Transfer(request, reply, write_timeout_ms, reply_timeout_ms);
  {
    // Runs after failures too, so that no connection outlives its exchange.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto* pipe : {&out_, &in_}) {
      if (*pipe) (*pipe)->Close();
      pipe->reset();
    }
  }
  if (why) *why = failure;
  return failure.empty();
}

std::string HostLink::Transfer(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply, int write_timeout_ms,
                               int reply_timeout_ms) {
  usbcable::DeviceInfo info;
  if (usbcable::QueryDevice(bus_dir_, device_, &info) != usbcable::Status::kOk || !info.present()) {
    return "the printer is not on the bus";
  }
  const auto& endpoints = info.pipeEndpoints;
  const auto out_pipe = std::find(endpoints.begin(), endpoints.end(), kBulkOut);
  const auto in_pipe = std::find(endpoints.begin(), endpoints.end(), kBulkIn);
  if (out_pipe == endpoints.end() || in_pipe == endpoints.end()) return "the printer has no bulk pipes";
  usbcable::Status status = usbcable::Status::kOk;
  // A pipe is named by its place in the list, not its address: with endpoints {0x81, 0x02} the out
  // pipe is 1.
  std::shared_ptr<usbcable::HostConnection> out = Open(static_cast<int>(out_pipe - endpoints.begin()), &status);
  std::shared_ptr<usbcable::HostConnection> in =
      out ? Open(static_cast<int>(in_pipe - endpoints.begin()), &status) : nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the lock that publishes the pipes: Close either finds them and closes them, or
    // has set closed_ before this point.
    if (closed_) return "closed";
    out_ = out;
    in_ = in;
  }
  if (!out || !in) return std::string("the printer's pipes cannot be opened: ") + usbcable::StatusName(status);
  size_t done = 0;
  status = out->BulkWrite(request.data(), request.size(), &done, write_timeout_ms);
  if (status != usbcable::Status::kOk) {
    return std::string("the printer did not take the request: ") + usbcable::StatusName(status);
  }
  reply->resize(kHostPacketMax);
  size_t got = 0;
  status = in->BulkRead(reply->data(), reply->size(), &got, reply_timeout_ms);
  // Cut to the bytes that came, also after a failed read.
  reply->resize(got);
  if (status != usbcable::Status::kOk)
    return std::string("the printer did not answer: ") + usbcable::StatusName(status);
  return std::string();
}

void HostLink::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (auto* pipe : {&out_, &in_}) {
    if (*pipe) (*pipe)->Close();  // wakes a transfer that waits
  }
}

std::shared_ptr<usbcable::HostConnection> HostLink::Open(int pipe, usbcable::Status* status) {
  return usbcable::HostConnection::Open(bus_dir_, device_, pipe, 0, 0, status);
}

std::vector<uint8_t> HostRequest(uint16_t command, const std::vector<uint8_t>& payload) {
  SHostRequestHead head = {};
  // The command's low byte and high byte go apart: 0x1234 gives ucCommand 0x34 and ucClass 0x12.
  // The length counts the payload without the head.
  head.ucCommand = static_cast<uint8_t>(command & 0xFF);
  head.ucClass = static_cast<uint8_t>(command >> 8);
  head.usLength = static_cast<uint16_t>(payload.size());
  std::vector<uint8_t> request(sizeof head + payload.size());
  std::memcpy(request.data(), &head, sizeof head);
  std::copy(payload.begin(), payload.end(), request.begin() + sizeof head);
  return request;
}

}  // namespace board

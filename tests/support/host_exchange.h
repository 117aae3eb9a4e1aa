// One host request over the raw test client: the request head and payload
// out, the reply head and payload back.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/usb_protocol.h"
#include "tests/support/usb_raw_host.h"

namespace fwtest {

// Virtual time runs this much faster than the wall clock while a test's
// host talks to the printer.
constexpr double kHostTestSpeed = 20;

struct HostReply {
  bool received = false;
  SHostReplyHeader head = {};
  std::vector<uint8_t> payload;
};

// A 32-bit number as payloads carry it: four bytes, the lowest first.
inline std::vector<uint8_t> Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The reply to a request sent; not received when none came in time.
inline HostReply ReadHostReply(RawUsbHost& host, int timeout_ms) {
  HostReply reply;
  const RawUsbHost::Reply read = host.BulkRead(1024, timeout_ms);
  if (!read.ok() || read.data.size() < sizeof reply.head) return reply;
  reply.received = true;
  std::memcpy(&reply.head, read.data.data(), sizeof reply.head);
  reply.payload.assign(read.data.begin() + sizeof reply.head, read.data.end());
  return reply;
}

inline HostReply ExchangeRequest(RawUsbHost& host, uint16_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet(sizeof(SHostRequestHead));
  const SHostRequestHead head = {uint8_t(code), uint8_t(code >> 8), uint16_t(payload.size())};
  std::memcpy(packet.data(), &head, sizeof head);
  packet.insert(packet.end(), payload.begin(), payload.end());
  if (host.BulkWrite(packet.data(), packet.size()) != usbcable::Status::kOk) return HostReply();
  return ReadHostReply(host, 15000);
}

}  // namespace fwtest

// One host request over the raw test client: the request head and payload
// out, the reply head and payload back.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/usb_protocol.h"
#include "tests/support/usb_raw_host.h"

namespace fwtest {

struct HostReply {
  bool received = false;
  SHostReplyHeader head = {};
  std::vector<uint8_t> payload;
};

inline HostReply ExchangeRequest(RawUsbHost& host, uint16_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet(sizeof(SHostRequestHead));
  const SHostRequestHead head = {uint8_t(code), uint8_t(code >> 8), uint16_t(payload.size())};
  std::memcpy(packet.data(), &head, sizeof head);
  packet.insert(packet.end(), payload.begin(), payload.end());
  HostReply reply;
  if (host.BulkWrite(packet.data(), packet.size()) != usbcable::Status::kOk) return reply;
  const RawUsbHost::Reply read = host.BulkRead(1024, 15000);
  if (!read.ok() || read.data.size() < sizeof reply.head) return reply;
  reply.received = true;
  std::memcpy(&reply.head, read.data.data(), sizeof reply.head);
  reply.payload.assign(read.data.begin() + sizeof reply.head, read.data.end());
  return reply;
}

}  // namespace fwtest

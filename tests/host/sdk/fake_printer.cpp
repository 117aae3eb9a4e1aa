#include "tests/host/sdk/fake_printer.h"

#include <cstring>

namespace sdktest {

std::vector<uint8_t> ReplyBytes(uint8_t replyClass, uint8_t statusCode, const void* payload, uint16_t length,
                                uint8_t errorGroup, uint8_t errorDetail) {
  SHostReplyHeader head{};
  head.ucKind = ReplyKindOf(replyClass);
  head.ucClass = replyClass;
  head.ucErrorGroup = errorGroup;
  head.ucErrorDetail = errorDetail;
  head.ucStatusCode = statusCode;
  head.usLength = length;
  std::vector<uint8_t> bytes(sizeof head + length);
  std::memcpy(bytes.data(), &head, sizeof head);
  if (length != 0) std::memcpy(bytes.data() + sizeof head, payload, length);
  return bytes;
}

FakePrinter::FakePrinter(FakePrinterOptions options) : opt_(std::move(options)) {
  usbtest::FakeDeviceOptions o;
  o.busDir = opt_.busDir;
  o.name = opt_.name;
  o.vendorId = opt_.vendorId;
  o.productId = opt_.productId;
  o.serial = opt_.serial;
  o.echo = false;
  o.answer = [this](const std::vector<uint8_t>& packet) { return Answer(packet); };
  device_ = std::make_unique<usbtest::FakeDevice>(o);
}

bool FakePrinter::Start() { return device_->Start() && device_->WaitEnumerated(); }

void FakePrinter::SetStatus(uint8_t statusCode, uint8_t errorGroup, uint8_t errorDetail) {
  std::lock_guard<std::mutex> lock(mu_);
  status_ = statusCode;
  errorGroup_ = errorGroup;
  errorDetail_ = errorDetail;
}

void FakePrinter::SetBankStates(uint8_t bank0, uint8_t bank1) {
  std::lock_guard<std::mutex> lock(mu_);
  bank0_ = bank0;
  bank1_ = bank1;
}

std::vector<uint8_t> FakePrinter::Clock() {
  std::lock_guard<std::mutex> lock(mu_);
  return clock_;
}

std::vector<uint16_t> FakePrinter::Commands() {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

std::vector<std::vector<uint8_t>> FakePrinter::Answer(const std::vector<uint8_t>& packet) {
  SHostRequestHead head{};
  if (silent_ || packet.size() < sizeof head) return {};
  std::memcpy(&head, packet.data(), sizeof head);
  if (packet.size() != sizeof head + head.usLength) return {};  // dropped without a reply
  const uint16_t code = HostCommandCode(head.ucClass, head.ucCommand);
  const uint8_t* payload = packet.data() + sizeof head;
  std::lock_guard<std::mutex> lock(mu_);
  commands_.push_back(code);
  switch (code) {
    case kCmdGetStatus: {
      SStatusReply status{};
      status.sBank0.ucState = bank0_;
      status.sBank1.ucState = bank1_;
      return {ReplyBytes(kReplyClassDone, status_, &status, sizeof status, errorGroup_, errorDetail_)};
    }
    case kCmdGetMediaInfo: {
      SMediaInfoReply media{};
      return {ReplyBytes(kReplyClassDone, status_, &media, sizeof media)};
    }
    case kCmdGetSerialNo:
      return {ReplyBytes(kReplyClassDone, status_, opt_.serial.data(), uint16_t(opt_.serial.size()))};
    case kCmdClockSet:
      if (head.usLength != sizeof(SClockSetRequest)) break;
      clock_.assign(payload + 1, payload + 7);
      return {ReplyBytes(kReplyClassDone, status_, nullptr, 0)};
    case kCmdClockRead:
      return {ReplyBytes(kReplyClassDone, status_, clock_.data(), uint16_t(clock_.size()))};
    default:
      break;
  }
  return {ReplyBytes(kReplyClassUnknownCommand, status_, nullptr, 0)};
}

}  // namespace sdktest

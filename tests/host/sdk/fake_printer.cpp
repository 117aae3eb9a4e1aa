/*
 * Plays the printer's half of the command protocol on top of a virtual USB device. The device
 * hands each transfer to Answer, which lets Serve work under the lock and then runs the hooks
 * without it. Serve appends the transfer to an armed data phase, or else parses it as a request,
 * records it and replies with a queued script or with OwnAnswer. An accepted Print or Update reply
 * arms the next data phase, so the meaning of a transfer depends on the one before it. The test's
 * thread and the device's thread share this state through mu_; the hooks are not covered by it and
 * belong before Start.
 */
#include "tests/host/sdk/fake_printer.h"

#include <algorithm>
#include <cstring>

#include "tests/platform/imageproc/ipp_block.h"

namespace sdktest {

Bytes ReplyBytes(uint8_t replyClass, uint8_t statusCode, const void* payload, uint16_t length, uint8_t errorGroup,
                 uint8_t errorDetail) {
  SHostReplyHeader head{};
  head.ucKind = ReplyKindOf(replyClass);
  head.ucClass = replyClass;
  head.ucErrorGroup = errorGroup;
  head.ucErrorDetail = errorDetail;
  head.ucStatusCode = statusCode;
  head.usLength = length;
  Bytes bytes(sizeof head + length);
  std::memcpy(bytes.data(), &head, sizeof head);
  // Callers pass a null payload with length 0, and memcpy must not be given a null pointer even
  // for no bytes.
  if (length != 0) std::memcpy(bytes.data() + sizeof head, payload, length);
  return bytes;
}

std::vector<Bytes> BulkPackets(const Bytes& data, uint32_t chunk) {
  std::vector<Bytes> packets;
  const uint32_t count = BulkPacketCount(uint32_t(data.size()), chunk);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = i * chunk;
    // The last packet carries what remains: 100 bytes in chunks of 40 end with a packet of 20.
    const uint32_t bytes = std::min<uint32_t>(chunk, uint32_t(data.size()) - at);
    Bytes packet(kBulkPacketHead + bytes);
    // Counts the packets still to come, so three packets start with 2, 1 and 0, and 0 marks the
    // end of the stream.
    packet[0] = uint8_t(count - 1 - i);
    packet[1] = uint8_t(bytes);
    std::copy_n(data.begin() + at, bytes, packet.begin() + kBulkPacketHead);
    packets.push_back(packet);
  }
  return packets;
}

Bytes FakeToneCurve() {
  Bytes curve(kToneCurveBytes);
  // The product wraps at 256: byte 36 is 252 and byte 37 is 259 - 256 = 3.
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = uint8_t(i * 7);
  return curve;
}

FakePrinter::FakePrinter(FakePrinterOptions options) : opt_(std::move(options)) {
  usbtest::FakeDeviceOptions o;
  o.busDir = opt_.busDir;
  o.name = opt_.name;
  o.vendorId = opt_.vendorId;
  o.productId = opt_.productId;
  o.serial = opt_.serial;
  o.echo = false;
  // The callback holds a bare pointer to this printer, so the device must not outlive it; the
  // destructor resets the device first for that reason.
  o.answer = [this](const Bytes& transfer) { return Answer(transfer); };
  device_ = std::make_unique<usbtest::FakeDevice>(o);
}

bool FakePrinter::Start() { return device_->Start() && device_->WaitEnumerated(); }

// The status code goes into the header of every answer OwnAnswer builds, while the error group and
// detail are sent with Get Status alone.
void FakePrinter::SetStatus(uint8_t statusCode, uint8_t errorGroup, uint8_t errorDetail) {
  std::lock_guard<std::mutex> lock(mu_);
  status_ = statusCode;
  errorGroup_ = errorGroup;
  errorDetail_ = errorDetail;
}

void FakePrinter::SetBankStates(uint8_t bank0, uint8_t bank1) {
  std::lock_guard<std::mutex> lock(mu_);
  statusPayload_.sBank0.ucState = bank0;
  statusPayload_.sBank1.ucState = bank1;
}

// The edit runs with mu_ held, and the mutex is not recursive, so calling another locking method
// of this printer from it would deadlock.
void FakePrinter::EditStatus(const std::function<void(SStatusReply&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  edit(statusPayload_);
}

void FakePrinter::SetProgramInfo(uint8_t component, const SProgramInfo& info) {
  std::lock_guard<std::mutex> lock(mu_);
  programs_[component] = info;
}

void FakePrinter::SetMedia(uint8_t widthClass, uint16_t width, uint16_t length) {
  std::lock_guard<std::mutex> lock(mu_);
  media_.ucWidthClass = widthClass;
  media_.usLargestWidth = width;
  media_.usLargestLength = length;
  media_.usLargestLengthOneBank = length;
}

void FakePrinter::StallAfter(uint16_t code) {
  std::lock_guard<std::mutex> lock(mu_);
  stallAfter_ = code;
}

void FakePrinter::Script(uint16_t code, std::vector<Bytes> messages) {
  std::lock_guard<std::mutex> lock(mu_);
  // An entry without messages is used up like any other: the command is recorded but gets no reply
  // and arms nothing.
  scripts_[code].push_back(std::move(messages));
}

Bytes FakePrinter::Clock() {
  std::lock_guard<std::mutex> lock(mu_);
  return clock_;
}

std::vector<uint16_t> FakePrinter::Commands() {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

// Returns a copy made under the lock, because the device's thread may append while the test reads.
std::vector<Bytes> FakePrinter::Packets() {
  std::lock_guard<std::mutex> lock(mu_);
  return packets_;
}

std::vector<DataPhase> FakePrinter::DataPhases() {
  std::lock_guard<std::mutex> lock(mu_);
  return dataPhases_;
}

std::vector<Bytes> FakePrinter::Answer(const Bytes& transfer) {
  // Silence comes before everything else: the transfer is not recorded, and bytes meant for an
  // armed data phase are not counted either.
  if (silent_) return {};
  std::optional<uint16_t> answered;
  std::optional<DataPhase> received;
  std::vector<Bytes> answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    answer = Serve(transfer, &answered, &received);
  }
  // The lock is released by now, so a hook may call SetStatus and the like. The answer is already
  // built, so such a change shows from the next request on.
  if (received && onDataReceived_) onDataReceived_(*received);
  if (answered && onAnswered_) onAnswered_(*answered);
  return answer;
}

std::vector<Bytes> FakePrinter::Serve(const Bytes& transfer, std::optional<uint16_t>* answered,
                                      std::optional<DataPhase>* received) {
  // While a receive is armed every byte is data, as on the printer.
  if (receiving_) {
    // back() is valid because receiving_ is set only right after ArmDataPhase has appended a
    // phase, and phases are never removed.
    DataPhase& phase = dataPhases_.back();
    phase.data.insert(phase.data.end(), transfer.begin(), transfer.end());
    // Bytes beyond the expected count stay in the phase: with 10 expected, two transfers of 6
    // leave 12 and end it. The next transfer is then read as a request.
    receiving_ = phase.data.size() < phase.expected;
    if (!receiving_ && onDataReceived_) *received = phase;
    return {};
  }
  SHostRequestHead head{};
  // A malformed transfer returns before the two lists below are touched, so Commands and Packets
  // show well-formed requests only.
  if (transfer.size() < sizeof head) return {};
  std::memcpy(&head, transfer.data(), sizeof head);
  if (transfer.size() != sizeof head + head.usLength) return {};  // dropped without a reply
  const uint16_t code = HostCommandCode(head.ucClass, head.ucCommand);
  const uint8_t* payload = transfer.data() + sizeof head;
  commands_.push_back(code);
  packets_.push_back(transfer);
  std::vector<Bytes> answer;
  auto script = scripts_.find(code);
  if (script != scripts_.end() && !script->second.empty()) {
    answer = std::move(script->second.front());
    script->second.pop_front();
  } else {
    answer = OwnAnswer(code, payload, head.usLength);
  }
  // Scripted and own answers are treated alike: the first message decides whether data follows.
  if (!answer.empty()) ArmDataPhase(code, payload, answer.front());
  if (code == stallAfter_) device_->SetAcceptBulkOut(false);
  *answered = code;
  return answer;
}

void FakePrinter::ArmDataPhase(uint16_t code, const uint8_t* payload, const Bytes& reply) {
  // A scripted message may be shorter than a header, hence the size check. After any class but
  // done, the next transfer is a request again.
  if (reply.size() < 2 || reply[1] != kReplyClassDone) return;
  uint32_t length;
  if (code == kCmdPrint) {
    PrintCommandParams params;
    std::memcpy(&params, payload, sizeof params);
    length = PageDataLength(params, 0);
  } else if (code == kCmdUpdate) {
    SUpdateCommand update;
    std::memcpy(&update, payload, sizeof update);
    length = update.ulLength;
  } else {
    return;
  }
  dataPhases_.push_back({code, BulkOutLength(length), {}});
  // A length of 0 is still listed as a phase but arms nothing, so OnDataReceived does not run for
  // it.
  receiving_ = length != 0;
}

// The command table guards the switch: an unknown code or a request shorter than its entry never
// reaches a case, while a longer one does.
std::vector<Bytes> FakePrinter::OwnAnswer(uint16_t code, const uint8_t* payload, uint16_t length) {
  const SHostCommandDef* def = FindHostCommand(code);
  if (def == nullptr) return {ReplyBytes(kReplyClassUnknownCommand, status_, nullptr, 0)};
  if (length < def->usRequestSize) return {ReplyBytes(kReplyClassRefused, status_, nullptr, 0)};
  const auto done = [&](const void* data, size_t bytes) {
    return std::vector<Bytes>{ReplyBytes(kReplyClassDone, status_, data, uint16_t(bytes))};
  };
  switch (code) {
    case kCmdGetStatus:
      // The size depends on the product; the shorter reply is the front part of the same
      // structure.
      return {ReplyBytes(kReplyClassDone, status_, &statusPayload_,
                         StatusReplySize(opt_.productId == kUsbProductId5310), errorGroup_, errorDetail_)};
    case kCmdGetMediaInfo: return done(&media_, sizeof media_);
    case kCmdGetSerialNo: return done(opt_.serial.data(), opt_.serial.size());
    // The first payload byte is skipped and the six after it are kept, which is what Clock Read
    // returns.
    case kCmdClockSet: clock_.assign(payload + 1, payload + 7); return done(nullptr, 0);
    case kCmdClockRead: return done(clock_.data(), clock_.size());
    case kCmdIppBlock: {
      SIppBlockRequest request;
      std::memcpy(&request, payload, sizeof request);
      imageproc_test::Job job;
      job.layout = imageproc_test::PlainLayout(request.usHeight);
      const Bytes block = imageproc_test::Block(job);
      const uint32_t total = uint32_t(block.size());
      // The reply carries the total size first; the block itself follows as separate messages, one
      // per packet.
      std::vector<Bytes> answer = done(&total, sizeof total);
      for (Bytes& packet : BulkPackets(block, kIppBlockChunk)) answer.push_back(std::move(packet));
      return answer;
    }
    case kCmdReadToneCurve: {
      const Bytes curve = FakeToneCurve();
      const uint16_t count = uint16_t(curve.size());
      std::vector<Bytes> answer = done(&count, sizeof count);
      for (Bytes& packet : BulkPackets(curve, kToneCurveChunk)) answer.push_back(std::move(packet));
      return answer;
    }
    case kCmdUpdate: {
      SUpdateCommand update;
      std::memcpy(&update, payload, sizeof update);
      const bool known = update.ucTarget >= kUpdateTargetMainFirmware && update.ucTarget <= kUpdateTargetToneCurveRam;
      return {ReplyBytes(known ? kReplyClassDone : kReplyClassRefused, status_, nullptr, 0)};
    }
    case kCmdFirmwareInfo: {
      // Indexing the map creates a zeroed record for a component that was never set, and a request
      // without a payload byte reads component 0.
      const SProgramInfo info = programs_[length >= 1 ? payload[0] : 0];
      return done(&info, sizeof info);
    }
    case kCmdGetPrintIdStatus: {
      SPrintIdStatusReply reply{};
      reply.ucPrintId = payload[0];
      reply.usState = kPrintIdStateUnknown;
      return done(&reply, sizeof reply);
    }
    // Commands without a case of their own, Print among them, are accepted with zeros of the
    // table's reply size, or with no payload where that size varies.
    default: {
      const uint16_t bytes = def->usReplySize == kReplySizeVariable ? 0 : def->usReplySize;
      const Bytes zeros(bytes, 0);
      return done(zeros.data(), zeros.size());
    }
  }
}

}  // namespace sdktest

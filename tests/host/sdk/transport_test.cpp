/*
 * Runs the SDK's command encoders and reply readers against a fake USB device on a bus of the
 * test's own. Commands go out through sender_ and are compared byte for byte with what the device
 * took; replies are queued with Answer and read back through receiver_. Both share pipes_ and
 * usb_, so a reply left unread by one step is met by the next, and several tests depend on that.
 * The cases cover packet layout, size limits, length checks, leftover replies, multi-packet
 * streams and timeouts.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "host/sdk/pipe_transport.h"
#include "tests/platform/usb/fake_device.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both ends of one printer's pipes: a fake device that keeps every bulk OUT
// packet and answers only what the test sends it on bulk IN.
class TransportTest : public ::testing::Test {
 protected:
  // Used by the timeout test for a sender and receiver of its own; the fixture's pair is built
  // without it and keeps the default wait.
  static constexpr DWORD kShortWaitMs = 300;

  void SetUp() override {
    ::setenv("PRINTER_USB_BUS", bus_.path().c_str(), 1);
    ::setenv("WIN32_DLL_PATH", USBCTRL_DIR, 1);
    // Both variables are set first, so that the library is found in USBCTRL_DIR and the bus is
    // this test's temporary one.
    ASSERT_TRUE(sdk::UsbLink::Bind(usb_));
    usbtest::FakeDeviceOptions o;
    o.busDir = bus_.path();
    o.name = "PRN-T";
    o.vendorId = kUsbVendorId;
    // An echoed command would sit on bulk IN and be read as a reply.
    o.echo = false;
    device_ = std::make_unique<usbtest::FakeDevice>(o);
    ASSERT_TRUE(device_->Start());
    ASSERT_TRUE(device_->WaitEnumerated());
    slot_ = usb_.Open(0);
    ASSERT_NE(slot_, -1);
    pipes_.Set(usb_.GetPipeHandle(slot_, 0, 0, 0), usb_.GetPipeHandle(slot_, 0, 1, 0));
    ASSERT_NE(pipes_.write.load(), INVALID_HANDLE_VALUE);
    ASSERT_NE(pipes_.read.load(), INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // Pipes go before the device they belong to, and the binding goes last because the closing
    // calls are made through it.
    usb_.ClosePipe(pipes_.write);
    usb_.ClosePipe(pipes_.read);
    usb_.Close(slot_);
    sdk::UsbLink::Unbind(usb_);
  }

  // The packets the device has taken, once `count` of them arrived.
  std::vector<Bytes> Packets(size_t count) {
    // Polls up to 2000 times, a millisecond apart, and then returns whatever has arrived, so
    // callers check the count themselves before indexing.
    for (int i = 0; i < 2000 && device_->BulkOutMessages().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return device_->BulkOutMessages();
  }
  // 0x81 is endpoint 1 with the IN bit (0x80) set. Calls queue up: replies are read in the order
  // they were sent here.
  void Answer(const Bytes& bytes) { device_->end().BulkInSend(0x81, bytes.data(), bytes.size()); }

  usbtest::TempBus bus_;
  sdk::UsbLibraryBinding usb_;
  std::unique_ptr<usbtest::FakeDevice> device_;
  int slot_ = -1;
  sdk::PipeHandles pipes_;
  // Both are built before SetUp binds usb_ and fills pipes_, so they rely on seeing the later
  // contents of those objects. They must stay declared after them, as members are initialised in
  // declaration order.
  sdk::CommandSender sender_{pipes_, usb_};
  sdk::ReplyReceiver receiver_{pipes_, usb_};
};

// A command packet is a four-byte head, with the payload length low byte first, and then the
// payload: length 256 is written 0x00, 0x01. The length is a separate argument and is not checked
// against the payload.
Bytes Head(uint8_t command, uint8_t cls, uint16_t length, const Bytes& payload) {
  Bytes b(4 + payload.size());
  b[0] = command;
  b[1] = cls;
  b[2] = uint8_t(length);
  b[3] = uint8_t(length >> 8);
  std::copy(payload.begin(), payload.end(), b.begin() + 4);
  return b;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

Bytes Cat(const Bytes& a, const Bytes& b) {
  Bytes joined(a.size() + b.size());
  std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), joined.begin()));
  return joined;
}

TEST_F(TransportTest, EncodersWriteExactPackets) {
  sdk::PageSettings page;
  // Just the low byte travels: 0x0105 is sent as 0x05, as the cancel command sends 0x34 for
  // 0x1234.
  page.printId = 0x0105;
  page.copies = 3;
  // 1844 is 0x0734 and appears as 0x34, 0x07; 1240 is 0x04D8 and appears as 0xD8, 0x04.
  page.printWidth = 1844;
  page.printHeight = 1240;
  // 100 and 200 take two bytes each, 2 and 1 share the byte 0x12 as low and high half, and 5 and 7
  // take one byte each.
  page.slit = {100, 200, 2, 1, 5, 7};
  page.optionA = 2;
  page.optionB = 1;
  page.layoutMode = 2;
  page.optionF = 1;
  page.cutCount = 2;
  // Positions are two bytes each after a count byte, so the 33-byte payload has room for 16; the
  // unused 14 are zero.
  page.cutPositions[0] = 12;
  page.cutPositions[1] = 24;
  SYSTEMTIME t{};
  // After a leading 1 the clock fields run from second up to year, with 2026 cut to 26.
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 14;
  t.wHour = 9;
  t.wMinute = 41;
  t.wSecond = 5;
  Bytes eeprom(256);
  for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = uint8_t(i);
  const uint8_t serial[8] = {'S', 'N', '0', '0', '0', '0', '0', '1'};
  const uint8_t universal[3] = {2, 0x10, 0x20};

  struct Case {
    const char* what;
    std::function<int(SdkResultCode*)> send;
    Bytes packet;
  };
  PrintCommandParams stored{};
  // Rows are sent in this order and packets[i] is compared with cases[i], so the order of the rows
  // is the order on the wire. The lambdas refer to page, t and the buffers above, which must not
  // change before the send loop has run.
  const Case cases[] = {
      {"print command", [&](SdkResultCode* rc) { return sender_.SendPrintCommand(page, &stored, rc); },
       Head(0x01, 0x40, 28,
            Cat({0x05, 0x03, 0x00, 0x34, 0x07, 0xD8, 0x04, 0x64, 0x00, 0xC8, 0x00, 0x12, 0x05, 0x07, 0x00, 0x0A, 0x1A},
                Zeros(11)))},
      {"cancel print job", [&](SdkResultCode* rc) { return sender_.SendCancelPrintJobCommand(0x1234, rc); },
       Head(0x02, 0x40, 1, {0x34})},
      {"flash LED", [&](SdkResultCode* rc) { return sender_.SendFlashLedCommand(rc); }, Head(0x03, 0x40, 0, {})},
      {"reset", [&](SdkResultCode* rc) { return sender_.SendResetCommand(3, 0, rc); }, Head(0x04, 0x40, 2, {3, 0})},
      {"read tone curve", [&](SdkResultCode* rc) { return sender_.SendReadToneCurveCommand(2, 0x21, rc); },
       Head(0x05, 0x40, 2, {2, 0x21})},
      {"operation button", [&](SdkResultCode* rc) { return sender_.SendOperationButtonCommand(1, rc); },
       Head(0x06, 0x40, 1, {1})},
      {"set parameter", [&](SdkResultCode* rc) { return sender_.SendSetParameterCommand(62, 0x01020304, rc); },
       Head(0x07, 0x40, 5, {62, 0x04, 0x03, 0x02, 0x01})},
      {"set cut list", [&](SdkResultCode* rc) { return sender_.SendSetCutListCommand(page, rc); },
       Head(0x09, 0x40, 33, Cat({2, 12, 0, 24, 0}, Zeros(28)))},
      {"wake-up stand-by", [&](SdkResultCode* rc) { return sender_.SendWakeUpStandbyCommand(1, rc); },
       Head(0x0A, 0x40, 1, {1})},
      {"image-processing block request", [&](SdkResultCode* rc) { return sender_.SendIppRequestCommand(page, rc); },
       Head(0x0D, 0x40, 12, Cat({0x0A, 0x03, 0xD8, 0x04, 0x03, 0x00}, Zeros(6)))},
      {"EEPROM backup", [&](SdkResultCode* rc) { return sender_.SendSetEepromBackupCommand(eeprom.data(), 256, rc); },
       Head(0x0F, 0x40, 256, eeprom)},
      {"clock set", [&](SdkResultCode* rc) { return sender_.SendSetClockCommand(t, rc); },
       Head(0x11, 0x40, 7, {1, 5, 41, 9, 14, 12, 26})},
      {"8-byte block write", [&](SdkResultCode* rc) { return sender_.SendSetBlock8Command(serial, rc); },
       Head(0x12, 0x40, 8, Bytes(serial, serial + 8))},
      {"get status", [&](SdkResultCode* rc) { return sender_.SendGetStatusCommand(rc); }, Head(0x01, 0x00, 0, {})},
      {"media", [&](SdkResultCode* rc) { return sender_.SendGetMediaInformationCommand(rc); }, Head(0x02, 0x00, 0, {})},
      {"error log", [&](SdkResultCode* rc) { return sender_.SendGetErrorLogCommand(0x0102, rc); },
       Head(0x04, 0x00, 2, {0x02, 0x01})},
      {"get parameter", [&](SdkResultCode* rc) { return sender_.SendGetParameterCommand(225, rc); },
       Head(0x05, 0x00, 1, {225})},
      {"serial", [&](SdkResultCode* rc) { return sender_.SendGetSerialNoCommand(rc); }, Head(0x06, 0x00, 0, {})},
      {"print-ID status", [&](SdkResultCode* rc) { return sender_.SendGetPrinterIDStatusCommand(7, rc); },
       Head(0x07, 0x00, 1, {7})},
      {"44-byte block", [&](SdkResultCode* rc) { return sender_.SendGetBlock44Command(rc); }, Head(0x08, 0x00, 0, {})},
      {"8-byte block", [&](SdkResultCode* rc) { return sender_.SendGetBlock8Command(rc); }, Head(0x10, 0x00, 0, {})},
      {"self-diagnosis", [&](SdkResultCode* rc) { return sender_.SendSelfDiagnosisCommand(1, 2, 3, rc); },
       Head(0x01, 0xC0, 3, {1, 2, 3})},
      {"diagnosis result", [&](SdkResultCode* rc) { return sender_.SendGetDiagnosisResultCommand(rc); },
       Head(0x02, 0xC0, 0, {})},
      {"firmware information", [&](SdkResultCode* rc) { return sender_.SendGetFirmwareInformationCommand(2, rc); },
       Head(0x03, 0xC0, 1, {2})},
      {"update", [&](SdkResultCode* rc) { return sender_.SendUpdateCommand(1, 0, 1, 0x00012345, rc); },
       Head(0x04, 0xC0, 10, {1, 0, 1, 0, 0, 0, 0x45, 0x23, 0x01, 0x00})},
      {"reset error log", [&](SdkResultCode* rc) { return sender_.SendResetErrorLogCommand(rc); },
       Head(0x08, 0xC0, 0, {})},
      {"serial write", [&](SdkResultCode* rc) { return sender_.SendSetSerialNoCommand(serial, rc); },
       Head(0x09, 0xC0, 8, Bytes(serial, serial + 8))},
      {"EEPROM item", [&](SdkResultCode* rc) { return sender_.SendGetEepromItemCommand(4, rc); },
       Head(0x0A, 0xC0, 1, {4})},
      {"universal", [&](SdkResultCode* rc) { return sender_.SendUniversalCommand(universal, 3, rc); },
       Head(0xFF, 0xC0, 3, {2, 0x10, 0x20})},
  };
  for (const Case& c : cases) {
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(c.send(&rc), 1) << c.what;
    EXPECT_EQ(rc, SDK_RC_OK) << c.what;
  }
  const std::vector<Bytes> packets = Packets(std::size(cases));
  ASSERT_EQ(packets.size(), std::size(cases));
  for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i], cases[i].packet) << cases[i].what;
  // The print command's payload is what the page hands to the image library.
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&stored), reinterpret_cast<uint8_t*>(&stored) + 28),
            Bytes(cases[0].packet.begin() + 4, cases[0].packet.end()));
}

// The universal command takes 250 payload bytes and refuses 251. The EEPROM backup refuses 255,
// while the packet test above sends it 256.
TEST_F(TransportTest, OversizedPayloadsAreRefusedWithNothingSent) {
  uint8_t data[300] = {};
  SdkResultCode rc = 0;
  EXPECT_EQ(sender_.SendUniversalCommand(data, 251, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(sender_.SendSetEepromBackupCommand(data, 255, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(sender_.SendUniversalCommand(data, 250, &rc), 1);
  // The good command went last, so a packet leaked by a refused one would arrive before it and
  // spoil the count or the size.
  const std::vector<Bytes> packets = Packets(1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].size(), 254u);
}

TEST_F(TransportTest, ReadersCopyOnlyPayloadsWhoseLengthAgrees) {
  SdkResultCode rc = 0;
  // Length field 20 while 25 payload bytes arrive: nothing is copied.
  Bytes bad = Head(0, 0, 0, Zeros(6));
  bad[0] = 1;
  bad[8] = 20;
  bad.resize(10 + 25, 0xAB);
  Answer(bad);
  uint8_t payload[300];
  // The 0x5A fill and the 99 in length make a wrong copy, or a length left unset, visible.
  std::memset(payload, 0x5A, sizeof payload);
  DWORD length = 99;
  EXPECT_EQ(receiver_.ReadPayload(payload, sizeof payload, &length, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(payload[0], 0x5A);

  // A good reply comes out whole; a status reply is judged by the status rule.
  Bytes serial = {1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 'S', 'N', '0', '0', '0', '0', '4', '2'};
  Answer(serial);
  uint8_t got[8] = {};
  EXPECT_EQ(receiver_.ReadSerialReply(got, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(std::memcmp(got, "SN000042", 8), 0);

  Bytes status(10 + 246, 0);
  status[0] = 1;
  // State 0x62 with both bank bytes at 2 is a well-formed reply, so the failure comes from the
  // status rule and not from a length check.
  status[7] = 0x62;
  status[8] = 246;
  status[45] = 2;
  status[53] = 2;
  Answer(status);
  EXPECT_EQ(receiver_.ReadStatusReply(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_BUSY);

  // A payload larger than the caller's room is not copied either.
  Answer(serial);
  // The reply carries eight bytes and agrees with its own length field; just the room of 4 is too
  // small.
  EXPECT_EQ(receiver_.ReadPayload(payload, 4, &length, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
}

// A reply of `kind` and `replyClass` with its payload.
Bytes ReplyOf(uint8_t kind, uint8_t replyClass, const Bytes& payload) {
  Bytes reply = {kind, replyClass, 0, 0, 0, 0, 0, 0, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
  reply.insert(reply.end(), payload.begin(), payload.end());
  return reply;
}
Bytes AcceptedReply(const Bytes& payload = {}) { return ReplyOf(1, 0, payload); }

// Replies that an exchange given up on left unread (a read that timed out,
// a program that ended in the middle of one) wait before the reply to the
// next command: each reader drops what answers another command and takes
// its own, however many of them the printer's FIFO holds.
TEST_F(TransportTest, RepliesOfOtherCommandsAreDroppedBeforeTheOwnOne) {
  Bytes media(sizeof(SMediaInfoReply));
  for (size_t i = 0; i < media.size(); ++i) media[i] = uint8_t(i + 1);
  const Bytes status(kStatusReplySize5360, 0x33);
  // Both print-ID payloads have nine bytes, so length cannot tell them apart; the first byte, the
  // print ID, has to.
  const Bytes idFour = {4, 1, 0, 1, 0, 2, 0, 0, 1};
  const Bytes idFive = {5, 0, 0, 2, 0, 2, 0, 0, 2};
  struct Case {
    const char* what;
    std::vector<Bytes> left;  // the unread replies, oldest first
    Bytes own;
    std::function<int(SdkResultCode*, Bytes*)> exchange;  // the reply's payload as read
  };
  // Makes an exchange from a sender method that takes just rc: send, read the payload, hand it
  // over. The method pointer is captured by value because the returned lambda outlives this call.
  const auto payloadOf = [&](int (sdk::CommandSender::*send)(SdkResultCode*)) {
    return [this, send](SdkResultCode* rc, Bytes* got) {
      uint8_t payload[sdk::kReplyReadBytes];
      DWORD length = 0;
      if (!(sender_.*send)(rc) || !receiver_.ReadPayload(payload, sizeof payload, &length, rc)) return 0;
      got->assign(payload, payload + length);
      return 1;
    };
  };
  const Case cases[] = {
      {"media after a clock set's acknowledgement",
       {AcceptedReply()},
       AcceptedReply(media),
       payloadOf(&sdk::CommandSender::SendGetMediaInformationCommand)},
      {"an acknowledgement after a status and a print-ID reply",
       {AcceptedReply(status), AcceptedReply(idFour)},
       AcceptedReply(),
       [this](SdkResultCode* rc, Bytes*) { return sender_.SendFlashLedCommand(rc) && receiver_.ReadAck(rc); }},
      {"a status after a refused print command",
       {ReplyOf(2, kReplyClassNoBuffer, {})},
       AcceptedReply(status),
       [this](SdkResultCode* rc, Bytes* got) {
         uint8_t reply[sdk::kReplyReadBytes];
         DWORD length = 0;
         if (!sender_.SendGetStatusCommand(rc) || !receiver_.ReadStatusRecord(reply, sizeof reply, &length, rc)) {
           return 0;
         }
         // ReadStatusRecord delivers the head too, unlike ReadPayload, so it is cut off before the
         // comparison.
         got->assign(reply + sdk::kReplyHeadBytes, reply + length);
         return 1;
       }},
      {"print ID 5 after print ID 4's state",
       {AcceptedReply(idFour)},
       AcceptedReply(idFive),
       [this](SdkResultCode* rc, Bytes* got) {
         uint8_t payload[sdk::kReplyReadBytes];
         DWORD length = 0;
         if (!sender_.SendGetPrinterIDStatusCommand(5, rc) ||
             !receiver_.ReadPrintIDReply(payload, sizeof payload, &length, rc)) {
           return 0;
         }
         got->assign(payload, payload + length);
         return 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The replies are queued before the command goes out, so the reader meets the leftovers first
    // and its own reply last.
    for (const Bytes& reply : c.left) Answer(reply);
    Answer(c.own);
    SdkResultCode rc = 0xFFFF;
    Bytes got;
    EXPECT_EQ(c.exchange(&rc, &got), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
    EXPECT_EQ(got, Bytes(c.own.begin() + sdk::kReplyHeadBytes, c.own.end()));
  }
  // More than the FIFO holds is no leftover: the read fails.
  for (int i = 0; i < 3; ++i) Answer(AcceptedReply(status));
  Answer(AcceptedReply(media));
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(sender_.SendGetMediaInformationCommand(&rc), 1);
  // None of the four queued replies is without payload, so ReadAck has nothing to accept and must
  // give up with a communication failure.
  EXPECT_EQ(receiver_.ReadAck(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
}

// A stream of packets of `chunk` bytes each, counting down to 0.
Bytes BulkPacket(uint8_t following, uint8_t lengthByte, size_t bytes, uint8_t fill) {
  // A stream packet starts with the number of packets still to come and a length byte. The length
  // byte is passed apart from the real size, so a packet can misstate itself.
  Bytes packet(2 + bytes, fill);
  packet[0] = following;
  packet[1] = lengthByte;
  return packet;
}

TEST_F(TransportTest, BulkStreamsAreReadToTheirLastPacket) {
  SdkResultCode rc = 0;
  Bytes curve(40);
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = uint8_t(i + 1);
  const Bytes next = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  // Sound: every byte in its place.
  uint8_t data[64] = {};
  // 40 bytes go out as 16, 16 and 8, with 2, 1 and 0 packets still to follow.
  for (size_t i = 0; i < 3; ++i) {
    const size_t length = i < 2 ? 16 : 8;
    Bytes packet(2 + length);
    packet[0] = uint8_t(2 - i);
    packet[1] = uint8_t(length);
    std::copy_n(curve.begin() + long(16 * i), length, packet.begin() + 2);
    Answer(packet);
  }
  EXPECT_EQ(receiver_.ReadToneCurveStream(data, sizeof data, 40, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(Bytes(data, data + 40), curve);

  // Faulty streams fail, but every packet is taken: the next reply is the
  // next read's.
  struct Case {
    const char* what;
    bool toneCurve;
    DWORD room;
    DWORD total;
    std::vector<Bytes> packets;
  };
  // In the first row the 14 and 16 bytes add up to the total of 30, so just the length byte is at
  // fault. The others carry 32 bytes against a room of 20, a total of 20 and a total of 40.
  const Case cases[] = {
      {"length byte 16, 14 bytes", true, 64, 30, {BulkPacket(1, 16, 14, 1), BulkPacket(0, 16, 16, 2)}},
      {"more than the room", true, 20, 32, {BulkPacket(1, 16, 16, 1), BulkPacket(0, 16, 16, 2)}},
      {"past the total", false, 64, 20, {BulkPacket(1, 16, 16, 1), BulkPacket(0, 16, 16, 2)}},
      {"short of the total", false, 64, 40, {BulkPacket(1, 16, 16, 1), BulkPacket(0, 16, 16, 2)}},
  };
  for (const Case& c : cases) {
    for (const Bytes& packet : c.packets) Answer(packet);
    // An empty accepted reply behind the stream: ReadAck gets it below if the failed read took the
    // stream to the packet with 0 to follow.
    Answer(next);
    std::memset(data, 0xAA, sizeof data);
    const int result = c.toneCurve ? receiver_.ReadToneCurveStream(data, c.room, c.total, &rc)
                                   : receiver_.ReadIppStream(data, c.room, c.total, &rc);
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(rc, SDK_RC_COMMUNICATION) << c.what;
    // The first byte past the allowed area must keep its fill; for room 20 and total 32 that is
    // data[20].
    EXPECT_EQ(data[std::min(c.room, c.total)], 0xAA) << c.what;
    EXPECT_EQ(receiver_.ReadAck(&rc), 1) << c.what;
  }
  // The block's packets are not held to their length byte.
  Answer(BulkPacket(0, 16, 14, 3));
  // The same 14 bytes under a length byte of 16 fail a tone curve, but here the total of 14 is
  // what counts.
  EXPECT_EQ(receiver_.ReadIppStream(data, sizeof data, 14, &rc), 1);
}

TEST_F(TransportTest, StuckTransfersEndWith2600AndMarkTheirDirection) {
  sdk::CommandSender sender(pipes_, usb_, kShortWaitMs);
  sdk::ReplyReceiver receiver(pipes_, usb_, kShortWaitMs);
  SdkResultCode rc = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.ReadAck(&rc), 0);  // the printer says nothing
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
  EXPECT_TRUE(sdk::ReadDirectionTimedOut());

  device_->SetAcceptBulkOut(false);  // the printer takes nothing
  EXPECT_EQ(sender.SendGetStatusCommand(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
  EXPECT_TRUE(sdk::WriteDirectionTimedOut());
  // The two stuck transfers have a wait of 300 ms each, so ten seconds is a loose bound that still
  // catches a hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // A data piece is bounded the same way.
  const Bytes piece(4096, 5);
  DWORD written = 0;
  EXPECT_EQ(sender.WriteBulk(piece.data(), DWORD(piece.size()), &written, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
  EXPECT_EQ(written, 0u);

  // The aborted transfers left the pipes usable.
  device_->SetAcceptBulkOut(true);
  Answer({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // An aborted read that was still pending would swallow this answer, and the read here would time
  // out.
  EXPECT_EQ(receiver.ReadAck(&rc), 1);
  EXPECT_EQ(sender.SendGetStatusCommand(&rc), 1);
}

}  // namespace

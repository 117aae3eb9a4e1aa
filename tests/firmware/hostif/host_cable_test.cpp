// The printer's command interpreter over the virtual cable: a raw host sends
// request packets to the booted firmware and reads its replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "protocol/usb_protocol.h"
#include "tests/support/cabled_printer.h"
#include "tests/support/host_exchange.h"

namespace {

using vcpu::kMilli;
using vcpu::kSecond;
using Reply = fwtest::HostReply;

std::vector<uint8_t> Packet(uint16_t code, const std::vector<uint8_t>& payload, uint16_t length) {
  std::vector<uint8_t> packet(sizeof(SHostRequestHead) + payload.size());
  const SHostRequestHead head = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), length};
  std::memcpy(packet.data(), &head, sizeof head);
  std::copy(payload.begin(), payload.end(), packet.begin() + sizeof head);
  return packet;
}

class HostCable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ready: start-up has chosen its state (the printer reports
    // "initialising" until then) and set up the mechanisms, the ribbon and
    // the paper.
    ASSERT_TRUE(cabled_.Start());
    ASSERT_TRUE(cabled_.printer().RunFor(kSecond));
    run_ = std::make_unique<fwtest::BackgroundRun>(cabled_.printer(), fwtest::kHostTestSpeed);
  }

  void TearDown() override { run_.reset(); }

  Reply Send(const std::vector<uint8_t>& packet, int timeout_ms = 5000) {
    if (cabled_.host().BulkWrite(packet.data(), packet.size()) != usbcable::Status::kOk) return Reply();
    return fwtest::ReadHostReply(cabled_.host(), timeout_ms);
  }

  Reply Exchange(uint16_t code, const std::vector<uint8_t>& payload = {}, int timeout_ms = 5000) {
    return Send(Packet(code, payload, static_cast<uint16_t>(payload.size())), timeout_ms);
  }

  fwtest::CabledPrinter cabled_{fwtest::PaperSetOptions()};
  std::unique_ptr<fwtest::BackgroundRun> run_;
};

void ExpectReply(const Reply& r, uint8_t replyClass, size_t length) {
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.head.ucKind, ReplyKindOf(replyClass));
  EXPECT_EQ(r.head.ucClass, replyClass);
  const uint16_t lengthField = r.head.usLength;  // a packed field: copied, not bound
  EXPECT_EQ(lengthField, length);
  EXPECT_EQ(r.payload.size(), length);
}

TEST_F(HostCable, LocalAnswersComeFromTheUsbTask) {
  ExpectReply(Exchange(kCmdGetStatus), kReplyClassDone, StatusReplySize(kModel5310));
  ExpectReply(Exchange(kCmdGetMediaInfo), kReplyClassDone, sizeof(SMediaInfoReply));
  const Reply serial = Exchange(kCmdGetSerialNo);
  ExpectReply(serial, kReplyClassDone, 8);
  // A fresh EEPROM holds the serial number's default after start-up.
  EXPECT_EQ(std::string(serial.payload.begin(), serial.payload.end()), "00000000");
  const Reply clock = Exchange(kCmdClockRead);
  ExpectReply(clock, kReplyClassDone, 6);
  EXPECT_EQ(clock.payload[3], 1);  // day 1, month 1, year 0 after power-on
  EXPECT_EQ(clock.payload[4], 1);
  EXPECT_EQ(clock.payload[5], 0);
  ExpectReply(Exchange(kCmdIdentifierRead), kReplyClassDone, 8);
}

TEST_F(HostCable, ClockSetIsReadBack) {
  ExpectReply(Exchange(kCmdClockSet, {1, 30, 15, 9, 24, 12, 26}), kReplyClassDone, 0);
  const Reply clock = Exchange(kCmdClockRead);
  ASSERT_TRUE(clock.received);
  EXPECT_EQ(std::vector<uint8_t>(clock.payload.begin() + 1, clock.payload.end()),
            (std::vector<uint8_t>{15, 9, 24, 12, 26}));
}

TEST_F(HostCable, UnknownCodeGetsClassFive) {
  for (uint16_t code : {0x4008, 0x400A, 0x0003, 0x8001, 0xC007}) {
    ExpectReply(Exchange(code, {1, 2, 3}), kReplyClassUnknownCommand, 0);
  }
}

TEST_F(HostCable, PostedCommandsAreAnsweredByTheApplication) {
  ExpectReply(Exchange(kCmdGetEepromMaintenance, {0, 0}), kReplyClassNotAvailable, 0);
  const Reply item = Exchange(kCmdEepromItemRead, {5});
  ExpectReply(item, kReplyClassDone, 1);
  EXPECT_EQ(item.payload[0], 0);
}

TEST_F(HostCable, SetEepromMaintenanceNeedsOnePermissionEach) {
  const std::vector<uint8_t> data(250, 0x5A);
  ExpectReply(Exchange(kCmdSetEepromMaintenance, data), kReplyClassNoPermission, 0);
  ExpectReply(Exchange(kCmdMaintenancePermission, {0, 0}), kReplyClassDone, 0);
  ExpectReply(Exchange(kCmdSetEepromMaintenance, data), kReplyClassNotAvailable, 0);
  ExpectReply(Exchange(kCmdSetEepromMaintenance, data), kReplyClassNoPermission, 0);
}

TEST_F(HostCable, UnansweredCommandGetsClassThreeAndTheNextOneWorks) {
  ExpectReply(Exchange(kCmdOperationButton, {1}, 30000), kReplyClassNoAnswer, 0);
  const Reply block = Exchange(kCmd400C, {}, 30000);
  ExpectReply(block, kReplyClassNoAnswer, 60);
  EXPECT_EQ(block.payload, std::vector<uint8_t>(60, 0));
  ExpectReply(Exchange(kCmdEepromItemRead, {5}), kReplyClassDone, 1);
}

TEST_F(HostCable, LengthMismatchGetsNoReply) {
  const Reply r = Send(Packet(kCmdGetStatus, {0, 0, 0, 0}, 5), 300);
  EXPECT_FALSE(r.received);
  ExpectReply(Exchange(kCmdGetSerialNo), kReplyClassDone, 8);
}

TEST_F(HostCable, ShortPayloadIsRefused) {
  ExpectReply(Exchange(kCmdSetParameter, {62, 3}), kReplyClassRefused, 0);
  ExpectReply(Exchange(kCmdUniversal, {5, 1, 2}), kReplyClassRefused, 0);
  ExpectReply(Exchange(kCmdPrint, std::vector<uint8_t>(27, 0)), kReplyClassRefused, 0);
  ExpectReply(Exchange(kCmdClockSet, {1, 0, 0}), kReplyClassRefused, 0);
}

// A host that gives up on a reply (its read times out, its program ends in
// the middle of an exchange) leaves it unread on the cable. The printer
// takes the next command only once the reply has been read, or dropped after
// the send limit, so that the next host never reads it as its own reply and
// every exchange after it does not stay one behind.
TEST_F(HostCable, AReplyItsHostGaveUpOnIsNeverTakenForTheNextCommands) {
  fwtest::RawUsbHost& host = cabled_.host();
  const struct {
    const char* what;
    std::function<void()> giveUp;
  } cases[] = {
      {"its program ended before the reply came",
       [&] { ASSERT_EQ(host.BulkWrite(Packet(kCmdGetStatus, {}, 0).data(), 4), usbcable::Status::kOk); }},
      {"its read timed out while the printer held the reply",
       [&] {
         run_.reset();
         cabled_.printer().board().usb0().HoldBulkIn(true);
         run_ = std::make_unique<fwtest::BackgroundRun>(cabled_.printer(), fwtest::kHostTestSpeed);
         EXPECT_FALSE(Exchange(kCmdGetStatus, {}, 300).received);
         run_.reset();
         cabled_.printer().board().usb0().HoldBulkIn(false);
         run_ = std::make_unique<fwtest::BackgroundRun>(cabled_.printer(), fwtest::kHostTestSpeed);
       }},
      {"it read the tone curve's reply but none of its packets",
       [&] {
         ExpectReply(Exchange(kCmdReadToneCurve, {1, 0x01}), kReplyClassDone, 2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.giveUp();
    // The next host. Its bulk IN pipe stays closed until its command has
    // gone out, so that the printer's time, which keeps to the wall clock
    // while an open pipe has a reply to read, runs on through the wait.
    host.Close();
    ASSERT_TRUE(host.Open());
    host.CloseIn();
    const std::vector<uint8_t> media = Packet(kCmdGetMediaInfo, {}, 0);
    ASSERT_EQ(host.BulkWrite(media.data(), media.size()), usbcable::Status::kOk);
    ASSERT_TRUE(host.OpenIn());
    ExpectReply(fwtest::ReadHostReply(host, 5000), kReplyClassDone, sizeof(SMediaInfoReply));
    EXPECT_FALSE(fwtest::ReadHostReply(host, 300).received) << "a reply left over";
    ExpectReply(Exchange(kCmdGetSerialNo), kReplyClassDone, 8);
  }
}

}  // namespace

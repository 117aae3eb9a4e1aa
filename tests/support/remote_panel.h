// A host working the printer's remote panel over the cable with the raw
// universal command: the menu level (219), panel keys (132) and line 1 of
// the text (131).
//
// The printer stands between requests, so nothing happens on it while the
// host thinks: a request runs it from the arrival of the request to the
// departure of the reply, and a key is followed by virtual time in which
// the screen takes it before the next key could replace it. Waits count
// the printer's time, never the wall clock's. A session sends no control
// transfer: any control transfer closes it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/usb0.h"
#include "platform/harness/harness.h"
#include "platform/usb/usb_device_end.h"
#include "protocol/usb_protocol.h"
#include "tests/support/usb_raw_host.h"

namespace fwtest {

class RemotePanel {
 public:
  using Bytes = std::vector<uint8_t>;

  // A host gives the printer this long for a reply.
  static constexpr vcpu::Nanos kReplyLimit = 60 * vcpu::kSecond;
  static constexpr int kWallLimitMs = 60000;
  // Every screen polls the keys far more often than this.
  static constexpr vcpu::Nanos kKeyTaken = 50 * vcpu::kMilli;
  static constexpr vcpu::Nanos kLineLimit = 10 * vcpu::kSecond;
  static constexpr vcpu::Nanos kLinePoll = 10 * vcpu::kMilli;

  RemotePanel(board::Printer& printer, RawUsbHost& host) : printer_(printer), host_(host) {}

  // What the host does on the cable (on a thread of its own), with the
  // printer running until it is done.
  template <class HostSide>
  void WhileRunning(HostSide host_side) {
    std::atomic<bool> done{false};
    std::thread host([&] {
      host_side();
      done = true;
    });
    printer_.RunUntil([&] { return done.load(); }, kReplyLimit);
    host.join();
  }

  // One request and its reply (header and payload); false when none came.
  // The printer runs only from the moment the request is on the cable to
  // the moment its reply has gone: however slow the host's threads are, the
  // reply shows the printer as the request found it.
  bool Exchange(uint16_t code, const Bytes& payload, SHostReplyHeader* head, Bytes* reply) {
    Bytes packet(sizeof(SHostRequestHead));
    const SHostRequestHead request = {uint8_t(code), uint8_t(code >> 8), uint16_t(payload.size())};
    std::memcpy(packet.data(), &request, sizeof request);
    packet.insert(packet.end(), payload.begin(), payload.end());
    usbcable::DeviceEnd& cable = *printer_.board().usb0().cable();
    constexpr uint8_t kBulkIn = board::Usb0::kBulkInEndpoint;
    TakeCableEvents();  // the last reply's receipt
    RawUsbHost::Reply read;
    std::atomic<bool> read_done{false};
    std::thread reader([&] {
      read = host_.BulkRead(1024, kWallLimitMs);
      read_done = true;
    });
    AwaitOnWallClock([&] { return cable.BulkInReaderWaiting(kBulkIn) || read_done; });
    std::thread writer([&] { host_.BulkWrite(packet.data(), packet.size(), kWallLimitMs); });
    AwaitOnWallClock([&] { return cable.HasEvent(); });
    TakeCableEvents();
    printer_.RunUntil([&] { return read_done || !cable.BulkInReaderWaiting(kBulkIn); }, kReplyLimit);
    writer.join();
    reader.join();
    if (!read.ok() || read.data.size() < sizeof *head) return false;
    std::memcpy(head, read.data.data(), sizeof *head);
    reply->assign(read.data.begin() + sizeof *head, read.data.end());
    return true;
  }

  // A service sub-command and its arguments: the reply's count byte and
  // bytes, empty when the command was not done.
  Bytes Universal(const Bytes& command) {
    Bytes payload = {uint8_t(command.size())};
    payload.insert(payload.end(), command.begin(), command.end());
    SHostReplyHeader head = {};
    Bytes reply;
    if (!Exchange(kCmdUniversal, payload, &head, &reply) || head.ucClass != kReplyClassDone) return {};
    return reply;
  }

  uint8_t StatusCode() {
    SHostReplyHeader head = {};
    Bytes reply;
    return Exchange(kCmdGetStatus, {}, &head, &reply) ? head.ucStatusCode : 0xFF;
  }

  bool SetLevel(uint8_t level) { return Universal({219, level}) == Bytes{3, 219, 0, level}; }

  std::string Line() {
    const Bytes reply = Universal({131});
    return reply.size() == 18 ? std::string(reply.begin() + 2, reply.end()) : std::string();
  }

  // Until line 1 begins with `expected` (a whole line when it has 16
  // characters), for at most `limit` of the printer's time.
  ::testing::AssertionResult AwaitLine(const std::string& expected, vcpu::Nanos limit = kLineLimit) {
    const vcpu::Nanos end = vcpu::TheCpu().Now() + limit;
    std::string line;
    while ((line = Line()).compare(0, expected.size(), expected) != 0) {
      if (vcpu::TheCpu().Now() >= end || !printer_.RunFor(kLinePoll)) {
        return ::testing::AssertionFailure() << "line 1 \"" << line << "\", not \"" << expected << "\"";
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Presses keys (raw bits) and waits for the line they bring.
  ::testing::AssertionResult Press(uint8_t raw, const std::string& expected) {
    if (Universal({132, 0, raw}) != Bytes{1, 132}) return ::testing::AssertionFailure() << "key not sent";
    printer_.RunFor(kKeyTaken);
    return AwaitLine(expected) << " after key " << int(raw);
  }

  ::testing::AssertionResult AwaitStatus(uint8_t code, vcpu::Nanos limit = kLineLimit) {
    const vcpu::Nanos end = vcpu::TheCpu().Now() + limit;
    uint8_t status = 0;
    while ((status = StatusCode()) != code) {
      if (vcpu::TheCpu().Now() >= end || !printer_.RunFor(kLinePoll)) {
        return ::testing::AssertionFailure() << "status 0x" << std::hex << int(status);
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  // The cable's own thread tells the printer what the cable holds. Until the
  // printer has taken it, it runs a microsecond at a time: a printer let run
  // freely before the request has reached it would turn the host's thread
  // switches into seconds of its own time.
  void TakeCableEvents() {
    usbcable::DeviceEnd& cable = *printer_.board().usb0().cable();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWallLimitMs);
    while (cable.HasEvent() && std::chrono::steady_clock::now() < end) {
      if (!printer_.RunFor(vcpu::kMicro)) return;
      if (cable.HasEvent()) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

  template <class Condition>
  static void AwaitOnWallClock(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWallLimitMs);
    while (!condition() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
  }

  board::Printer& printer_;
  RawUsbHost& host_;
};

}  // namespace fwtest

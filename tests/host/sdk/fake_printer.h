// A printer on the virtual cable that speaks the command protocol at the
// packet level, for tests of the SDK before and beside the real firmware.
// It keeps every request packet and the bulk OUT data that follows an
// accepted Print or Update Command, answers each command the way the
// printer does in its simplest state (status, media, serial number, clock,
// the image-processing block and tone-curve streams, program records, plain
// acknowledgements, class 5 for codes it does not know), and lets a test
// script the answer of any command instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/usb_protocol.h"
#include "tests/platform/usb/fake_device.h"

namespace sdktest {

using Bytes = std::vector<uint8_t>;

struct FakePrinterOptions {
  std::string busDir;
  std::string name;
  uint16_t vendorId = kUsbVendorId;
  uint16_t productId = kUsbProductId5360;  // kUsbProductId5310: the short status reply
  std::string serial = "P0000000";         // what Get Serial No. answers (8 characters)
};

// The bulk OUT data that followed an accepted Print or Update Command.
struct DataPhase {
  uint16_t code;
  uint32_t expected;  // as the printer arms its receive: rounded up to even
  Bytes data;
};

class FakePrinter {
 public:
  explicit FakePrinter(FakePrinterOptions options);
  // The device stops before what its answers use goes away.
  ~FakePrinter() { device_.reset(); }

  bool Start();
  usbtest::FakeDevice& device() { return *device_; }

  // What the next Get Status reports.
  void SetStatus(uint8_t statusCode, uint8_t errorGroup = 0, uint8_t errorDetail = 0);
  void SetBankStates(uint8_t bank0, uint8_t bank1);
  // Changes the rest of the status payload.
  void EditStatus(const std::function<void(SStatusReply&)>& edit);
  // What Get Firmware Information reports of a component (1 boot program,
  // 2 main program, 3 table data, 4 FPGA; zeros before).
  void SetProgramInfo(uint8_t component, const SProgramInfo& info);
  // What Get Media Information reports (0 0 0 before: no media).
  void SetMedia(uint8_t widthClass, uint16_t width, uint16_t length);
  // No reply to anything while set.
  void SetSilent(bool silent) { silent_ = silent; }
  // Once `code` has been answered, the printer takes no more bulk OUT.
  void StallAfter(uint16_t code);
  // The next arrival of `code` is answered with these messages (each one bulk
  // IN transfer) instead of the printer's own answer; scripts of one code are
  // used in order, once each. An accepted Print or Update Command still
  // arms its data phase.
  void Script(uint16_t code, std::vector<Bytes> messages);

  // Hooks a test's printer uses to change what it reports in step with the
  // host: each runs on the device's thread, outside the printer's lock,
  // before the next transfer is taken. Set them before Start.
  // After a request has been answered: its command code.
  void OnAnswered(std::function<void(uint16_t code)> hook) { onAnswered_ = std::move(hook); }
  // After the data phase has been received whole.
  void OnDataReceived(std::function<void(const DataPhase&)> hook) { onDataReceived_ = std::move(hook); }

  // The clock as last set (second, minute, hour, day, month, year % 100);
  // all 0 before.
  Bytes Clock();
  // Command codes received, in order.
  std::vector<uint16_t> Commands();
  // Request packets received, whole, in order.
  std::vector<Bytes> Packets();
  std::vector<DataPhase> DataPhases();

 private:
  std::vector<Bytes> Answer(const Bytes& transfer);
  // Answer under the lock; tells what the hooks are to hear of.
  std::vector<Bytes> Serve(const Bytes& transfer, std::optional<uint16_t>* answered,
                           std::optional<DataPhase>* received);
  std::vector<Bytes> OwnAnswer(uint16_t code, const uint8_t* payload, uint16_t length);
  void ArmDataPhase(uint16_t code, const uint8_t* payload, const Bytes& reply);

  FakePrinterOptions opt_;
  std::unique_ptr<usbtest::FakeDevice> device_;
  std::atomic<bool> silent_{false};
  std::mutex mu_;
  uint8_t status_ = kPrinterStatusReady;
  uint8_t errorGroup_ = 0;
  uint8_t errorDetail_ = 0;
  SStatusReply statusPayload_{};
  SMediaInfoReply media_{};
  std::map<uint8_t, SProgramInfo> programs_;
  uint16_t stallAfter_ = 0;
  std::map<uint16_t, std::deque<std::vector<Bytes>>> scripts_;
  Bytes clock_ = Bytes(6, 0);
  std::vector<uint16_t> commands_;
  std::vector<Bytes> packets_;
  std::vector<DataPhase> dataPhases_;
  bool receiving_ = false;  // the last data phase still takes bytes
  std::function<void(uint16_t)> onAnswered_;
  std::function<void(const DataPhase&)> onDataReceived_;
};

// The reply bytes of one answer: header with kind and class, then payload.
Bytes ReplyBytes(uint8_t replyClass, uint8_t statusCode, const void* payload, uint16_t length, uint8_t errorGroup = 0,
                 uint8_t errorDetail = 0);
// The SBulkPacket stream of the data, in packets of `chunk` bytes.
std::vector<Bytes> BulkPackets(const Bytes& data, uint32_t chunk);
// The bytes of a curve the fake printer streams: byte i is i * 7.
Bytes FakeToneCurve();

}  // namespace sdktest

// A printer on the virtual cable that speaks the command protocol at the
// packet level: status, media, serial number, clock set and clock read; any
// other code is refused with class 5. For tests of the SDK before and beside
// the real firmware.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/usb_protocol.h"
#include "tests/platform/usb/fake_device.h"

namespace sdktest {

struct FakePrinterOptions {
  std::string busDir;
  std::string name;
  uint16_t vendorId = kUsbVendorId;
  uint16_t productId = kUsbProductId5360;
  std::string serial = "P0000000";  // what Get Serial No. answers (8 characters)
};

class FakePrinter {
 public:
  explicit FakePrinter(FakePrinterOptions options);

  bool Start();
  usbtest::FakeDevice& device() { return *device_; }

  // What the next Get Status reports.
  void SetStatus(uint8_t statusCode, uint8_t errorGroup = 0, uint8_t errorDetail = 0);
  void SetBankStates(uint8_t bank0, uint8_t bank1);
  // No reply to anything while set.
  void SetSilent(bool silent) { silent_ = silent; }

  // The clock as last set (second, minute, hour, day, month, year % 100);
  // all 0 before.
  std::vector<uint8_t> Clock();
  // Command codes received, in order.
  std::vector<uint16_t> Commands();

 private:
  std::vector<std::vector<uint8_t>> Answer(const std::vector<uint8_t>& packet);

  FakePrinterOptions opt_;
  std::unique_ptr<usbtest::FakeDevice> device_;
  std::atomic<bool> silent_{false};
  std::mutex mu_;
  uint8_t status_ = kPrinterStatusReady;
  uint8_t errorGroup_ = 0;
  uint8_t errorDetail_ = 0;
  uint8_t bank0_ = 0;
  uint8_t bank1_ = 0;
  std::vector<uint8_t> clock_ = std::vector<uint8_t>(6, 0);
  std::vector<uint16_t> commands_;
};

// The reply bytes of one answer: header with kind and class, then payload.
std::vector<uint8_t> ReplyBytes(uint8_t replyClass, uint8_t statusCode, const void* payload, uint16_t length,
                                uint8_t errorGroup = 0, uint8_t errorDetail = 0);

}  // namespace sdktest

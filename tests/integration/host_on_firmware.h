// A printer booted in this process and published on a private bus, for the
// host-library tests against the firmware of one model.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "platform/board/usb0.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/driver/usb_rig.h"
#include "tests/platform/usb/fake_device.h"
#include "tests/support/fw_bench.h"
#include "tests/support/poll_until.h"

namespace hosttest {

// The firmware of this test's model booted on a board (by default a fresh
// one, paper and ribbon set), its USB device enumerated on `bus` (which the
// host libraries find through the environment), run until ready, paused:
// the caller starts a BackgroundRun.
inline std::unique_ptr<board::Printer> BootPublishedPrinter(const usbtest::TempBus& bus,
                                                            board::BoardOptions options = fwtest::PaperSetOptions()) {
  ::setenv("PRINTER_USB_BUS", bus.path().c_str(), 1);
  ::setenv("WIN32_MUTEX_DIR", bus.path().c_str(), 1);
  options.publish_usb = true;
  options.usb_bus_dir = bus.path();
  std::unique_ptr<board::Printer> printer = fwtest::BootPrinter(options);
  usbcable::DeviceEnd* cable = printer->board().usb0().cable();
  if (!fwtest::RunUntilFromCable(*printer, [cable] { return cable->IsEnumerated(); })) return nullptr;
  // Ready once start-up has set up the mechanisms, the ribbon and the paper;
  // the status the host reads follows a moment later.
  board::Board& b = printer->board();
  if (!printer->RunUntil([&b] { return b.ConsoleFind("Main Loop ...") != std::string::npos; }, 60 * vcpu::kSecond) ||
      !printer->RunUntil(fwtest::ApplicationReady, 120 * vcpu::kSecond) || !printer->RunFor(vcpu::kSecond)) {
    return nullptr;
  }
  return printer;
}

// The latest start-up of the printer has reached its main loop.
inline bool StartedUp(board::Printer& printer) {
  const std::string console = printer.board().Console();
  const size_t start = console.rfind("LCD Initialize ...");
  return start != std::string::npos && console.find("Main Loop ...", start) != std::string::npos;
}

// The SDK's code for the selected printer's status.
inline SdkResultCode StatusCode() {
  SdkResultCode rc = 0xFFFF;
  pxrusb_status(&rc);
  return rc;
}

// The printer status code of a Get Status sent through the SDK; 0xFF when
// the exchange failed.
inline uint8_t PrinterStatusCode() {
  const uint8_t request[4] = {uint8_t(kCmdGetStatus), kCmdGetStatus >> 8, 0, 0};
  uint8_t reply[sizeof(SHostReplyHeader) + sizeof(SStatusReply)] = {};
  DWORD length = sizeof reply;
  SdkResultCode rc = 0xFFFF;
  if (pxrusb_SendCommand(request, sizeof request, reply, &length, &rc) != 1 || length < sizeof(SHostReplyHeader)) {
    return 0xFF;
  }
  return reply[offsetof(SHostReplyHeader, ucStatusCode)];
}

// The ribbon's prints left as the application reads them (the status
// tag's counters); all ones when the call failed.
inline uint32_t RibbonRemaining() {
  uint8_t record[offsetof(SStatusReply, sBank0)] = {};
  DWORD length = sizeof record;
  if (pxrusb_getPrinterInfo(kPINFTAG_STATUS, record, &length) != 1 || length != sizeof record) return 0xFFFFFFFF;
  uint32_t remaining = 0;
  std::memcpy(&remaining, record + offsetof(SStatusReply, ulRibbonRemaining), sizeof remaining);
  return remaining;
}

// A print ID's state as the application reads it; 0 when the call failed.
inline uint16_t PrintIdState(WORD printId) {
  uint16_t record[4] = {};
  SdkResultCode rc = 0xFFFF;
  if (pxrusb_getPrintIDStatus(printId, reinterpret_cast<BYTE*>(record), &rc) != 1) return 0;
  return record[3];
}

// One printer serves every test of the program: booted, the SDK opened on it
// once it has started up and reads ready. Tests leave it as they found it.
class SdkOnBootedPrinter : public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;
  // Virtual time runs this much faster than the wall clock.
  static constexpr double kSpeed = 10;

  static void SetUpTestSuite() {
    bus_ = new usbtest::TempBus;
    printer_ = BootPublishedPrinter(*bus_).release();
    ASSERT_NE(printer_, nullptr);
    run_ = new fwtest::BackgroundRun(*printer_, kSpeed);
    ASSERT_TRUE(PollUntil([] { return StartedUp(*printer_); }, std::chrono::seconds(60)));
    SdkResultCode rc = 0xFFFF;
    ASSERT_EQ(pxrusb_open(&rc), 1) << rc;
    BYTE list[PXRUSB_MAX_PRINTERS];
    ASSERT_EQ(pxrusb_listupPrinter(list), 1);
    device_ = list[0];
    ASSERT_TRUE(AwaitReady());
    ready_ = true;
  }
  static void TearDownTestSuite() {
    pxrusb_close();
    delete run_;
    delete printer_;
    delete bus_;
    run_ = nullptr;
    printer_ = nullptr;
    bus_ = nullptr;
    ready_ = false;
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no printer";
  }

  static bool AwaitReady(int seconds = 60) {
    return PollUntil([] { return StatusCode() == SDK_RC_OK; }, std::chrono::seconds(seconds));
  }

  // A printer information record; empty when the tag failed.
  static Bytes Get(DWORD tag, DWORD room = 512) {
    Bytes buffer(room, 0xEE);
    DWORD length = room;
    const int result = pxrusb_getPrinterInfo(tag, buffer.data(), &length);
    EXPECT_EQ(result == 0, length == 0) << tag;
    buffer.resize(length);
    return buffer;
  }
  // One raw exchange: reply head and payload; empty when it failed.
  static Bytes Exchange(uint16_t code, const Bytes& payload = {}) {
    Bytes request = {uint8_t(code), uint8_t(code >> 8), uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    request.insert(request.end(), payload.begin(), payload.end());
    uint8_t reply[512] = {};
    DWORD length = 0;
    SdkResultCode rc = 0xFFFF;
    if (pxrusb_SendCommand(request.data(), DWORD(request.size()), reply, &length, &rc) != 1) return {};
    return Bytes(reply, reply + length);
  }

  // A Universal Command through the SDK: the reply payload (count, echo,
  // result, data); empty when the exchange failed.
  static Bytes Universal(const Bytes& request) {
    uint8_t reply[290] = {};
    BYTE length = 0;
    SdkResultCode rc = 0xFFFF;
    if (pxrusb_universal_command(request.data(), DWORD(request.size()), reply, &length, &rc) != 1) return {};
    return Bytes(reply, reply + length);
  }
  // f (board) on the paused printer; it runs on afterwards.
  template <class F>
  static auto Paused(F f) {
    delete run_;
    run_ = nullptr;
    auto result = f(printer_->board());
    run_ = new fwtest::BackgroundRun(*printer_, kSpeed);
    return result;
  }

  static inline usbtest::TempBus* bus_ = nullptr;
  static inline board::Printer* printer_ = nullptr;
  static inline fwtest::BackgroundRun* run_ = nullptr;
  static inline BYTE device_ = PXRUSB_NO_PRINTER;
  static inline bool ready_ = false;
};

}  // namespace hosttest

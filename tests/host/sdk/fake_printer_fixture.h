// One fake printer on a private bus, opened and selected through the SDK
// library, with the recording image-processing library in place of the
// stand-in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "tests/host/sdk/fake_printer.h"
#include "tests/host/sdk/recording_imageproc.h"
#include "tests/support/temp_dirs.h"

namespace sdktest {

// A fresh folder for the printers' named locks; the recording library found
// before the stand-in.
struct OperationsEnvironment : ::testing::Environment {
  void SetUp() override {
    ::setenv("WIN32_MUTEX_DIR", testsupport::MakeTempDir("sdkops", "/tmp").c_str(), 1);
    ::setenv("WIN32_DLL_PATH", RECORDING_IMAGEPROC_DIR, 1);
  }
};
// Registering from an inline variable's initializer happens once per program, however many test
// files include this header, and before main runs the tests. GoogleTest owns and deletes the
// environment.
inline ::testing::Environment* const kOperationsEnvironment =
    ::testing::AddGlobalTestEnvironment(new OperationsEnvironment);

// A request packet as the SDK writes it.
inline Bytes Packet(uint16_t code, const Bytes& payload = {}) {
  Bytes packet(sizeof(SHostRequestHead) + payload.size());
  // The low byte of the code is the command and the high byte the class, so 0x0102 is written as
  // 0x02, 0x01. NewCommands puts them together again the same way.
  const SHostRequestHead head{uint8_t(code), uint8_t(code >> 8), uint16_t(payload.size())};
  std::memcpy(packet.data(), &head, sizeof head);
  std::copy(payload.begin(), payload.end(), packet.begin() + sizeof head);
  return packet;
}

inline Bytes Accepted(const Bytes& payload = {}, uint8_t status = kPrinterStatusReady) {
  return ReplyBytes(kReplyClassDone, status, payload.data(), uint16_t(payload.size()));
}

inline Bytes Refused(uint8_t replyClass, const Bytes& payload = {}) {
  return ReplyBytes(replyClass, kPrinterStatusReady, payload.data(), uint16_t(payload.size()));
}

// Polls for 5000 sleeps of a millisecond, so at least five seconds before giving up. The condition
// is evaluated once more at the end, so it must give the same result when asked again.
inline bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

class OnFakePrinter : public ::testing::Test {
 protected:
  void SetUp() override { Open(kUsbProductId5360); }
  void TearDown() override {
    // The printer is still running here, since the fixture's members are destroyed after TearDown.
    pxrusb_close();
    if (recorder_ != nullptr) FreeLibrary(recorder_);
  }

  void Open(uint16_t product) {
    ::setenv("PRINTER_USB_BUS", bus_.path().c_str(), 1);
    FakePrinterOptions o;
    o.busDir = bus_.path();
    o.name = "PRN-A";
    o.productId = product;
    o.serial = "SNA00001";
    printer_ = std::make_unique<FakePrinter>(o);
    // The printer must be enumerated before the SDK opens, or the list below would not hold it.
    ASSERT_TRUE(printer_->Start());
    SdkResultCode rc = 0xFFFF;
    ASSERT_EQ(pxrusb_open(&rc), 1) << rc;
    BYTE list[PXRUSB_MAX_PRINTERS];
    ASSERT_EQ(pxrusb_listupPrinter(list), 1);
    device_ = list[0];
    ASSERT_EQ(pxrusb_selectPrinter(device_, &rc), device_);
    // Whatever opening and selecting sent is skipped, so a test sees just the packets its own
    // calls cause.
    seen_ = printer_->Packets().size();
  }

  // The request packets since the last call.
  std::vector<Bytes> NewPackets() {
    // One snapshot serves both the copy and the new mark; a second call to Packets could include a
    // packet that is then lost.
    const std::vector<Bytes> all = printer_->Packets();
    std::vector<Bytes> fresh(all.begin() + long(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  // Takes from the same mark as NewPackets, so what one has returned the other no longer reports.
  std::vector<uint16_t> NewCommands() {
    std::vector<uint16_t> codes;
    for (const Bytes& p : NewPackets()) codes.push_back(HostCommandCode(p[1], p[0]));
    return codes;
  }

  // The recording library, loaded by the SDK at its open.
  std::vector<RecordedImageCall> ImageCalls() {
    RecordedImageCall calls[32];
    const int count = Recorder<PFN_RecordedImageCalls>("RecordedImageCalls")(calls, 32);
    // The count may exceed the array, so the copy stops at 32.
    return std::vector<RecordedImageCall>(calls, calls + std::min(count, 32));
  }
  Bytes LastImage() {
    DWORD bytes = 0;
    const BYTE* image = Recorder<PFN_LastImage>("LastImage")(&bytes);
    return Bytes(image, image + bytes);
  }
  void ForgetImageCalls() { Recorder<PFN_ForgetImageCalls>("ForgetImageCalls")(); }
  void FailNextImageProc() { Recorder<PFN_FailNextImageProc>("FailNextImageProc")(); }

  usbtest::TempBus bus_;
  std::unique_ptr<FakePrinter> printer_;
  BYTE device_ = PXRUSB_NO_PRINTER;

 private:
  template <class Function>
  Function Recorder(const char* name) {
    // Loading a library that is already in the process yields the same instance, so these calls
    // see what the SDK's calls recorded. The handle is kept for TearDown to release.
    if (recorder_ == nullptr) recorder_ = LoadLibraryA(RECORDING_IMAGEPROC_DIR "/VB5310IP.dll");
    return reinterpret_cast<Function>(GetProcAddress(recorder_, name));
  }

  size_t seen_ = 0;
  HMODULE recorder_ = nullptr;
};

}  // namespace sdktest

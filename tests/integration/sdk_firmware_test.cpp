// The SDK library against the real firmware of both models: the printer
// programs run as child processes on a private bus, each on a state
// directory of its own that holds a new printer with paper and ribbon
// loaded, beside a foreign USB printer that the SDK must not keep.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "platform/board/usb0.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/printer_process.h"
#include "tests/platform/usb/fake_device.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dirs.h"

namespace {

using hosttest::Clock;
using hosttest::PollUntil;
using hosttest::PrinterProcess;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::ReadFile;

// The serial number the formatting of new EEPROM parts stores.
const char kDefaultSerial[] = "00000000";
constexpr int kSpeed = 20;

class SdkOnFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WIN32_MUTEX_DIR", testsupport::MakeTempDir("sdkfw-mutex", "/tmp").c_str(), 1);
    ::setenv("PRINTER_USB_BUS", bus_.path().c_str(), 1);
    const std::pair<const char*, const char*> models[] = {{FWMAIN_5360, PAPER_SET_BOARD_5360},
                                                          {FWMAIN_5310, PAPER_SET_BOARD_5310}};
    for (const auto& [program, board] : models) {
      stateDirs_.push_back(testsupport::MakeTempDir("sdkfw-state"));
      std::filesystem::copy(board, stateDirs_.back(), std::filesystem::copy_options::recursive);
      // Paced: a start-up that sets up the ribbon and the paper takes a
      // minute of the printer's time.
      printers_.push_back(std::make_unique<PrinterProcess>(
          program, stateDirs_.back(), std::vector<std::string>{"--speed", std::to_string(kSpeed)}));
      ASSERT_TRUE(printers_.back()->Start()) << program;
    }
    usbtest::FakeDeviceOptions foreign;
    foreign.busDir = bus_.path();
    foreign.name = "FOREIGN-0001";
    foreign.vendorId = kUsbVendorId;
    foreign.productId = 0x0099;
    foreign.echo = false;
    foreign_ = std::make_unique<usbtest::FakeDevice>(foreign);
    ASSERT_TRUE(foreign_->Start());
    ASSERT_TRUE(foreign_->WaitEnumerated());
  }

  void TearDown() override {
    pxrusb_close();
    printers_.clear();
    foreign_.reset();
    for (const std::string& dir : stateDirs_) {
      if (HasFailure()) std::cerr << ReadFile(dir + "/console.out") << ReadFile(dir + "/console.err");
    }
  }

  // Opens once both printers answer: the first open may come before the
  // programs have booted and published their devices.
  void OpenWithBothPrinters() {
    SdkResultCode rc = 0xFFFF;
    opened_ = Clock::now();
    ASSERT_TRUE(PollUntil([&] { return pxrusb_open(&rc) == 1; }, seconds(30))) << "rc " << rc;
    EXPECT_EQ(rc, SDK_RC_OK);
    ASSERT_TRUE(PollUntil([] { return List().size() == 2; }, seconds(30))) << "listed " << List().size();
    // The printers attach during start-up and are ready once their
    // mechanisms, ribbon and paper are set up.
    for (BYTE index : List()) {
      ASSERT_EQ(pxrusb_selectPrinter(index, &rc), index);
      ASSERT_TRUE(PollUntil(
          [] {
            const std::vector<uint8_t> status = Exchange(kCmdGetStatus);
            return status.size() > 7 && status[7] == kPrinterStatusReady;
          },
          seconds(60)));
    }
  }

  static std::vector<BYTE> List() {
    BYTE list[PXRUSB_MAX_PRINTERS];
    const WORD count = pxrusb_listupPrinter(list);
    return std::vector<BYTE>(list, list + count);
  }

  // The device index of the printer of that model, told apart by the length
  // of its status reply; leaves it selected.
  static BYTE SelectModel(bool model5310) {
    for (BYTE index : List()) {
      SdkResultCode rc = 0xFFFF;
      if (pxrusb_selectPrinter(index, &rc) != index) continue;
      if (Exchange(kCmdGetStatus).size() == sizeof(SHostReplyHeader) + StatusReplySize(model5310)) return index;
    }
    return PXRUSB_NO_PRINTER;
  }

  static SdkResultCode StatusCode() {
    SdkResultCode rc = 0xFFFF;
    pxrusb_status(&rc);
    return rc;
  }

  // One raw exchange of a command without payload with the selected
  // printer: header and payload of the reply.
  static std::vector<uint8_t> Exchange(uint16_t code) {
    const uint8_t request[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 0, 0};
    uint8_t reply[512] = {};
    DWORD length = 0;
    SdkResultCode rc = 0xFFFF;
    if (pxrusb_SendCommand(request, sizeof request, reply, &length, &rc) != 1) return {};
    return std::vector<uint8_t>(reply, reply + length);
  }

  usbtest::TempBus bus_;
  std::vector<std::string> stateDirs_;
  std::vector<std::unique_ptr<PrinterProcess>> printers_;  // [0] model 5360, [1] model 5310
  std::unique_ptr<usbtest::FakeDevice> foreign_;
  Clock::time_point opened_;  // just before the open that set the clocks
};

// The clock bytes {second, minute, hour, day, month, year % 100} as seconds
// away from the host's local time.
double SecondsFromNow(const std::vector<uint8_t>& clock) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::tm set{};
  set.tm_sec = clock[0];
  set.tm_min = clock[1];
  set.tm_hour = clock[2];
  set.tm_mday = clock[3];
  set.tm_mon = clock[4] - 1;
  set.tm_year = clock[5] + 100;
  set.tm_isdst = local.tm_isdst;
  return std::difftime(now, std::mktime(&set));
}

TEST_F(SdkOnFirmware, ListsBothModelsReadsSerialsAndClocksAndSelects) {
  OpenWithBothPrinters();
  // The foreign printer was closed again without a command.
  EXPECT_EQ(foreign_->BulkOutBytes(), 0u);

  BYTE serials[PXRUSB_MAX_PRINTERS * PXRUSB_SERIAL_BYTES];
  ASSERT_EQ(pxrusb_listupPrinterSN(serials), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(std::string(reinterpret_cast<char*>(serials + 8 * i), 8), kDefaultSerial);

  // Each printer by index: its clock was set at enumeration and reads back
  // through the clock query; its model answers its own status length.
  const std::vector<BYTE> list = List();
  std::set<size_t> statusLengths;
  for (BYTE index : list) {
    SCOPED_TRACE(index);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(pxrusb_selectPrinter(index, &rc), index);
    EXPECT_EQ(rc, SDK_RC_OK);
    const std::vector<uint8_t> clock = Exchange(kCmdClockRead);
    ASSERT_EQ(clock.size(), sizeof(SHostReplyHeader) + 6);
    EXPECT_EQ(clock[0], kReplyKindAccepted);
    // Set to the host's time at the open; since then it ran at most kSpeed
    // times as fast as the wall clock, and never slower.
    const double ahead = -SecondsFromNow(std::vector<uint8_t>(clock.begin() + 10, clock.end()));
    const double since_open = std::chrono::duration<double>(Clock::now() - opened_).count();
    EXPECT_GT(ahead, -2.0);
    EXPECT_LT(ahead, kSpeed * since_open + 2.0);

    const std::vector<uint8_t> status = Exchange(kCmdGetStatus);
    ASSERT_GE(status.size(), sizeof(SHostReplyHeader));
    statusLengths.insert(status.size() - sizeof(SHostReplyHeader));
    // Set up and idle: ready, no error.
    EXPECT_EQ(status[7], kPrinterStatusReady);
    EXPECT_EQ(status[2], 0);
    EXPECT_EQ(pxrusb_status(&rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
  }
  EXPECT_EQ(statusLengths, (std::set<size_t>{kStatusReplySize5360, kStatusReplySize5310}));
  BYTE both[3] = {list[0], list[1], PXRUSB_NO_PRINTER};
  SdkResultCode rcs[2] = {0xFFFF, 0xFFFF};
  EXPECT_EQ(pxrusb_statusAll(both, rcs), 1);
  EXPECT_EQ(rcs[0], SDK_RC_OK);
  EXPECT_EQ(rcs[1], SDK_RC_OK);

  // By serial: both carry the default serial, so the first listed one.
  SdkResultCode rc = 0xFFFF;
  BYTE* selected = pxrusb_selectPrinterSN(reinterpret_cast<const BYTE*>(kDefaultSerial), &rc);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(selected), 8), kDefaultSerial);
  EXPECT_EQ(pxrusb_selectPrinterSN(reinterpret_cast<const BYTE*>("NONE0000"), &rc), selected);
  EXPECT_EQ(rc, SDK_RC_NO_SUCH_PRINTER);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

TEST_F(SdkOnFirmware, TwoThreadsEachTalkToTheirOwnPrinter) {
  OpenWithBothPrinters();
  const std::vector<BYTE> list = List();
  ASSERT_EQ(pxrusb_MakeThread(2), 1);
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_selectPrinter(list[0], &rc), list[0]);
  std::thread other([&] {
    SdkResultCode code = 0xFFFF;
    EXPECT_EQ(pxrusb_status(&code), 0);
    EXPECT_EQ(code, SDK_RC_NOT_ATTACHED);                      // not attached yet
    EXPECT_EQ(pxrusb_selectPrinter(list[1], &code), list[1]);  // attaches this thread
    EXPECT_EQ(code, SDK_RC_OK);
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(pxrusb_status(&code), 1);
      EXPECT_EQ(code, SDK_RC_OK);
    }
    pxrusb_close();
  });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(StatusCode(), SDK_RC_OK);
  other.join();
  EXPECT_EQ(pxrusb_selectPrinter(PXRUSB_NO_PRINTER, &rc), list[0]);  // this thread's selection is its own
}

TEST_F(SdkOnFirmware, AThreadWaitsAtMost500msForAPrinterAnotherHolds) {
  OpenWithBothPrinters();
  ASSERT_NE(SelectModel(false), PXRUSB_NO_PRINTER);
  // The lock is named by the device path.
  char ids[32];
  std::snprintf(ids, sizeof ids, "usb#vid_%04x&pid_%04x#", kUsbVendorId, kUsbProductId5360);
  const std::string lockName =
      ids + board::UsbDeviceName(5360, stateDirs_[0]) + "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  // Another thread holds the printer's lock, as a page in progress does.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    HANDLE lock = CreateMutexA(nullptr, FALSE, lockName.c_str());
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(WaitForSingleObject(lock, 1000), WAIT_OBJECT_0);
    held = true;
    while (!release) std::this_thread::sleep_for(milliseconds(5));
    ReleaseMutex(lock);
    CloseHandle(lock);
  });
  ASSERT_TRUE(PollUntil([&] { return held.load(); }, seconds(5)));
  EXPECT_EQ(StatusCode(), SDK_RC_PRINTER_LOCKED);
  release = true;
  holder.join();
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

TEST_F(SdkOnFirmware, AStoppedPrinterGives2000AndIsListedAgainWhenBack) {
  OpenWithBothPrinters();
  ASSERT_NE(SelectModel(true), PXRUSB_NO_PRINTER);
  ASSERT_EQ(StatusCode(), SDK_RC_OK);

  // Pulled while this thread keeps asking for its status: an exchange cut
  // short fails at once, and the monitor drops the printer within a pass or
  // two (200 ms each).
  std::thread puller([&] { printers_[1]->Stop(); });
  std::vector<SdkResultCode> seen;
  const bool dropped = PollUntil(
      [&] {
        seen.push_back(StatusCode());
        return seen.back() == SDK_RC_NOT_SELECTED;
      },
      seconds(2));
  puller.join();
  EXPECT_TRUE(dropped);
  // Only a cut exchange (2600) may come between ready and gone.
  for (SdkResultCode code : seen) {
    EXPECT_TRUE(code == SDK_RC_OK || code == SDK_RC_COMMUNICATION || code == SDK_RC_NOT_SELECTED) << code;
  }
  EXPECT_EQ(List().size(), 1u);

  ASSERT_TRUE(printers_[1]->Start());
  EXPECT_TRUE(PollUntil([] { return List().size() == 2; }, seconds(30)));
  ASSERT_NE(SelectModel(true), PXRUSB_NO_PRINTER);
  // Back on the bus while it starts up: "initialising" until start-up ends.
  EXPECT_TRUE(PollUntil([] { return StatusCode() == SDK_RC_OK; }, seconds(60))) << StatusCode();
}

}  // namespace

// The SDK's maintenance exports against the booted firmware of this test's
// model in this process: firmware download, tone curves, the LED, restart,
// the error log and the EEPROM backup.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "firmware/core/parameter_table.h"
#include "firmware/hostif/mechanism_test_jobs.h"
#include "host/sdk/VB5310upgrade.h"
#include "platform/board/flash_image.h"
#include "platform/usb/usb_host_end.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/host_on_firmware.h"
#include "tests/support/temp_dirs.h"

namespace {

namespace fi = board::flash_image;
using Bytes = std::vector<uint8_t>;
using hosttest::PollUntil;
using hosttest::StatusCode;
using std::chrono::seconds;

class SdkMaintenanceOnFirmware : public hosttest::SdkOnBootedPrinter {
 protected:
  static std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = testsupport::MakeTempDir("sdk-maintenance") + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
  }
  // Bits 2k..2k+1 of status payload byte 60 + i, as tag 60 spreads them.
  static uint8_t StatusBits(size_t at) {
    const Bytes bits = Get(kPINFTAG_STATUSBITS);
    return bits.size() > at ? bits[at] : 0xFF;
  }
  static Bytes Curve(DWORD type, DWORD curve, SdkResultCode* rc) {
    std::vector<WORD> values(kToneCurveBytes / 2, 0xEEEE);
    if (pxrusb_getPrinterToneCurve(type, curve, values.data(), rc) != 1) return {};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values.data());
    return Bytes(bytes, bytes + kToneCurveBytes);
  }
  static Bytes Payload(const Bytes& reply) {
    if (reply.size() < sizeof(SHostReplyHeader)) return {};
    return Bytes(reply.begin() + sizeof(SHostReplyHeader), reply.end());
  }
  // Entry e of the printer's error log, newest first.
  static Bytes ErrorLogEntry(uint8_t e) {
    Bytes entry = Payload(Exchange(kCmdGetErrorLog, {e, 0}));
    entry.resize(sizeof(SErrorLogReply), 0xEE);
    return entry;
  }
  // The main package the printer ships with.
  static fi::MainPackageSpec FactoryPackage() { return fi::FactoryMainPackage(fwtest::BuildModel()); }
  // The printer restarted: it is listed again, selected and ready. The
  // library has seen it go, so the start-up runs unpaced (the firmware still
  // keeps to the wall clock wherever it waits for the host).
  static bool AwaitRestart(int bootsBefore) {
    delete run_;
    run_ = new fwtest::BackgroundRun(*printer_, 0);
    BYTE list[PXRUSB_MAX_PRINTERS];
    SdkResultCode rc = 0xFFFF;
    const bool restarted = PollUntil([bootsBefore] { return printer_->Boots() > bootsBefore; }, seconds(60)) &&
                           PollUntil([] { return hosttest::StartedUp(*printer_); }, seconds(60)) &&
                           PollUntil([&list] { return pxrusb_listupPrinter(list) == 1; }, seconds(20)) &&
                           pxrusb_selectPrinter(list[0], &rc) == list[0] && AwaitReady();
    delete run_;
    run_ = new fwtest::BackgroundRun(*printer_, kSpeed);
    return restarted;
  }
  // The power switched off and on: the printer leaves the bus, which the
  // library sees, and starts again.
  static bool RestartBoard() {
    const int boots = printer_->Boots();
    printer_->board().usb0().Unplug();
    if (!PollUntil([] { return StatusCode() == SDK_RC_NOT_SELECTED; }, seconds(5))) return false;
    delete run_;
    run_ = nullptr;
    printer_->board().RequestReset("test restart");
    printer_->board().usb0().Plug();
    return AwaitRestart(boots);
  }
};

// The updates keep the printer's application busy after they are reported
// done (the co-processor's program is checked): on a printer of their own.
class SdkUpdateKeptUpOnFirmware : public SdkMaintenanceOnFirmware {};

// Kinds 0x12 and 0x14: the main program and the table data with the printer
// kept up. The printer writes the image (status 0x37, 2107) and reports its update
// done (2 in its bit pair of status byte 66) without a restart. The images
// are the factory's: the printer stays as it was.
TEST_F(SdkUpdateKeptUpOnFirmware, FirmwareDownloadsKeptUp) {
  struct Case {
    DWORD kind;
    Bytes image;
    int shift;      // of the update's bit pair
    bool seenBusy;  // the table's few sectors are written faster than one poll
  };
  const Case cases[] = {
      {0x12, fi::BuildMainPackage(FactoryPackage()), 2, true},
      {0x14, fi::BuildTableImage(fi::TableSpec()), 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = WriteFile("image.bin", c.image);
    const int boots = printer_->Boots();
    SdkResultCode rc = 0xFFFF;
    ASSERT_EQ(pxrusb_updateFirmware(c.kind, path.c_str(), &rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
    std::set<SdkResultCode> seen;
    EXPECT_TRUE(PollUntil(
        [&seen, &c] {
          const SdkResultCode code = StatusCode();
          seen.insert(code);
          return code == SDK_RC_OK && ((Get(kPINFTAG_STATUSBYTE66).at(0) >> c.shift) & 3) == 2;
        },
        seconds(120)));
    if (c.seenBusy) {
      EXPECT_EQ(seen.count(SDK_RC_UPDATING), 1u);
    }
    EXPECT_EQ(printer_->Boots(), boots);
  }
}

// Files the library refuses itself (20 bytes or less, none) and one the
// printer refuses (too short for a main image).
TEST_F(SdkMaintenanceOnFirmware, FirmwareFilesTooShortOrMissing) {
  struct Case {
    const char* what;
    std::string path;
    SdkResultCode rc;
  };
  const Case cases[] = {
      {"20 bytes", WriteFile("20.bin", Bytes(20, 0x5A)), SDK_RC_FILE},
      {"missing", "/nonexistent/main.bin", SDK_RC_FILE},
      {"21 bytes", WriteFile("21.bin", Bytes(21, 0x5A)), SDK_RC_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(pxrusb_updateFirmware(0x12, c.path.c_str(), &rc), 0);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(StatusCode(), SDK_RC_OK);
  }
}

// A curve sent to RAM reads back as sent and is reported set (tag 60 byte 6
// = 2); type 0 puts the printer's own curve back. The flash copy stays.
TEST_F(SdkMaintenanceOnFirmware, ToneCurveToRamAndBack) {
  constexpr DWORD kToFlash = 1, kToRam = 2, kCurve = 0x21;
  SdkResultCode rc = 0xFFFF;
  const Bytes factory = Curve(kToRam, kCurve, &rc);
  ASSERT_EQ(factory.size(), size_t{kToneCurveBytes}) << rc;
  const Bytes flash = Curve(kToFlash, kCurve, &rc);
  ASSERT_EQ(flash.size(), size_t{kToneCurveBytes}) << rc;
  EXPECT_EQ(StatusBits(6), 0);

  Bytes curve(kToneCurveBytes);
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = uint8_t(i * 7 + 3);
  ASSERT_EQ(pxrusb_setPrinterToneCurve(kToRam, kCurve, curve.data(), &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_TRUE(PollUntil([] { return StatusBits(6) == 2; }, seconds(30)));
  EXPECT_TRUE(AwaitReady());
  EXPECT_EQ(Curve(kToRam, kCurve, &rc), curve);
  EXPECT_EQ(Curve(kToFlash, kCurve, &rc), flash);

  ASSERT_EQ(pxrusb_setPrinterToneCurve(0, kCurve, nullptr, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_TRUE(PollUntil([] { return StatusBits(6) == 0; }, seconds(30)));
  EXPECT_TRUE(AwaitReady());
  EXPECT_EQ(Curve(kToRam, kCurve, &rc), factory);
}

TEST_F(SdkMaintenanceOnFirmware, ToneCurveAndLaminateArgumentsOutOfRange) {
  Bytes curve(kToneCurveBytes, 0x11);
  std::vector<WORD> values(kToneCurveBytes / 2);
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_setPrinterToneCurve(3, 0x21, curve.data(), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  rc = 0xFFFF;
  EXPECT_EQ(pxrusb_getPrinterToneCurve(0, 0x21, values.data(), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  rc = 0xFFFF;
  EXPECT_EQ(pxrusb_setLaminatePattern(1, curve.data(), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

// Once the printer is gone the library has none selected.
TEST_F(SdkMaintenanceOnFirmware, BlinkLedWithNothingSelected) {
  printer_->board().usb0().Unplug();
  ASSERT_TRUE(PollUntil([] { return StatusCode() == SDK_RC_NOT_SELECTED; }, seconds(5)));
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_blinkLED(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_NOT_SELECTED);
  printer_->board().usb0().Plug();
  BYTE list[PXRUSB_MAX_PRINTERS];
  ASSERT_TRUE(PollUntil([&list] { return pxrusb_listupPrinter(list) == 1; }, seconds(20)));
  EXPECT_EQ(pxrusb_selectPrinter(list[0], &rc), list[0]);
  EXPECT_TRUE(AwaitReady());
}

// The printer blinks its LED with status 0x35 (2105) and is ready again.
TEST_F(SdkMaintenanceOnFirmware, BlinkLed) {
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_blinkLED(&rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_TRUE(PollUntil([] { return StatusCode() == SDK_RC_SERVICE; }, seconds(5)));
  EXPECT_TRUE(AwaitReady());
}

// A main package of another printer type raises an error that stands until
// a restart. Raised eleven times after the log was cleared: tag 50 holds the
// ten newest entries as the printer's log gives them, newest first.
TEST_F(SdkMaintenanceOnFirmware, ErrorLogTagHoldsTheTenNewestEntries) {
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_resetErrHistory(&rc), 1);
  Bytes expected(61, 0);
  expected[0] = 10;
  EXPECT_EQ(Get(kPINFTAG_ERRLOG), expected);

  // The printer checks the type before anything else: one piece of a
  // package raises the error as the whole package does, and sooner.
  fi::MainPackageSpec foreign = FactoryPackage();
  foreign.type = "PXR-R7700";
  foreign.length = 4096 - fi::kHeaderSize;
  const std::string path = WriteFile("foreign.bin", fi::BuildMainPackage(foreign));
  for (uint16_t raised = 1; raised <= 11; ++raised) {
    ASSERT_EQ(pxrusb_updateFirmware(0x12, path.c_str(), &rc), 1);
    ASSERT_TRUE(PollUntil([raised] { return ErrorLogEntry(0).at(0) == raised; }, seconds(30))) << raised;
    ASSERT_TRUE(RestartBoard());
  }
  for (uint8_t e = 0; e < 10; ++e) {
    const Bytes entry = ErrorLogEntry(e);
    EXPECT_EQ(entry[0] | entry[1] << 8, 11);
    EXPECT_EQ(entry[3], 1);
    EXPECT_EQ(entry[4], 0x0F);
    expected[1 + 6 * e] = entry[3];
    expected[2 + 6 * e] = entry[4];
    std::copy(entry.begin() + 18, entry.begin() + 22, expected.begin() + 3 + 6 * e);
  }
  EXPECT_EQ(Get(kPINFTAG_ERRLOG), expected);
}

// The standing error shows in the status and tag 7; the restart the SDK
// asks for clears it and the printer is listed again. The library's monitor
// looks on the wall clock: the printer restarts at its own pace, so that it
// stays off the bus as long as a real one does and the monitor sees it go.
TEST_F(SdkMaintenanceOnFirmware, StandingErrorAndResetPrinter) {
  EXPECT_EQ(Get(kPINFTAG_ERRORCODE), (Bytes{0, 0}));
  fi::MainPackageSpec foreign = FactoryPackage();
  foreign.type = "PXR-R7700";
  const std::string path = WriteFile("foreign.bin", fi::BuildMainPackage(foreign));
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_updateFirmware(0x12, path.c_str(), &rc), 1);
  EXPECT_TRUE(PollUntil([] { return StatusCode() == SDK_RC_CONTROL_ERROR_BASE + 0x0F; }, seconds(30)));
  EXPECT_EQ(Get(kPINFTAG_ERRORCODE), (Bytes{1, 0x0F}));

  const int boots = printer_->Boots();
  delete run_;
  run_ = new fwtest::BackgroundRun(*printer_, 1);
  EXPECT_EQ(pxrusb_resetPrinter(&rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  ASSERT_TRUE(PollUntil([] { return StatusCode() == SDK_RC_NOT_SELECTED; }, seconds(10)));
  ASSERT_TRUE(AwaitRestart(boots));
  EXPECT_EQ(Get(kPINFTAG_ERRORCODE), (Bytes{0, 0}));
}

// A restart quicker than a pass of the library's monitor (the printer runs
// unpaced): the printer is back under the same device path before the
// monitor looked. The connection the restart ended is not kept: the printer
// is listed again and answers.
TEST_F(SdkMaintenanceOnFirmware, ResetPrinterBackWithinAMonitorPass) {
  const int boots = printer_->Boots();
  delete run_;
  run_ = new fwtest::BackgroundRun(*printer_, 0);
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_resetPrinter(&rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  ASSERT_TRUE(PollUntil([boots] { return printer_->Boots() > boots; }, seconds(60)));
  ASSERT_TRUE(PollUntil([] { return hosttest::StartedUp(*printer_); }, seconds(60)));
  BYTE list[PXRUSB_MAX_PRINTERS];
  EXPECT_TRUE(PollUntil(
      [&list, &rc] {
        return pxrusb_listupPrinter(list) == 1 && pxrusb_selectPrinter(list[0], &rc) == list[0] &&
               StatusCode() == SDK_RC_OK;
      },
      seconds(60)));
  delete run_;
  run_ = new fwtest::BackgroundRun(*printer_, kSpeed);
}

// The self-diagnosis result: 128 bytes whatever room the caller gives;
// tag 90 is its colour-sensor bytes, one group of red, green and blue for
// each of the five entries.
struct DiagnosisRead {
  int result;
  SdkResultCode rc;
  DWORD length;
  Bytes bytes;
};
DiagnosisRead ReadDiagnosis() {
  DiagnosisRead read = {0, 0xFFFF, 200, Bytes(200, 0xEE)};
  read.result = pxrusb_getDiagnostic(read.bytes.data(), &read.length, &read.rc);
  return read;
}
Bytes ColourSensorGroups(const Bytes& record) {
  Bytes groups;
  for (size_t j = 0; j < 5; ++j) {
    for (size_t channel : {50, 62, 74}) groups.push_back(record.at(channel + j));
  }
  return groups;
}

// The self-diagnosis started through the SDK (sub-code 1 goes out without
// its arguments): the printer runs it (2106) and meanwhile refuses its
// result, tag 90 and the gated service sub-commands (sets 91 and 92: 2100).
// Clear from the host's panel ends the run at its first stage; the result
// then tells that stage.
TEST_F(SdkMaintenanceOnFirmware, SelfDiagnosisRunAndResult) {
  DiagnosisRead read = ReadDiagnosis();
  ASSERT_EQ(read.result, 1) << read.rc;
  EXPECT_EQ(read.length, 128u);
  EXPECT_EQ(Bytes(read.bytes.begin() + 128, read.bytes.end()), Bytes(72, 0xEE));
  // The ribbon set-up at start-up measured the panels.
  const Bytes groups = ColourSensorGroups(read.bytes);
  EXPECT_NE(groups, Bytes(15, 0));
  EXPECT_EQ(Get(kPINFTAG_DIAG), groups);

  SdkResultCode rc = 0xFFFF;
  BYTE value = 0xEE;
  ASSERT_EQ(pxrusb_setDiagnostic(1, 5, 6, &value, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(value, 0);
  const SDiagnosisRecord sent = Paused([](board::Board&) { return *GetDiagnosisRecord(); });
  EXPECT_EQ(sent.ucSubCode, 1);
  EXPECT_EQ(sent.ucArgument1, 0);
  EXPECT_EQ(sent.ucArgument2, 0);
  ASSERT_TRUE(PollUntil([] { return StatusCode() == SDK_RC_DIAGNOSIS; }, seconds(30)));

  read = ReadDiagnosis();
  EXPECT_EQ(read.result, 0);
  EXPECT_EQ(read.rc, SDK_RC_DIAGNOSIS);
  EXPECT_EQ(read.length, 128u);
  EXPECT_EQ(Bytes(read.bytes.begin(), read.bytes.begin() + 128), Bytes(128, 0));
  EXPECT_EQ(Get(kPINFTAG_DIAG), Bytes{});
  EXPECT_EQ(Get(kPINFTAG_SVCCOUNTERS), Bytes{});
  for (auto [tag, data] :
       {std::pair{DWORD{kPINFTAG_SVCCOUNTERS}, Bytes{3, 0}}, std::pair{DWORD{kPINFTAG_SVCLOG}, Bytes{7, 0, 0}}}) {
    DWORD length = DWORD(data.size());
    EXPECT_EQ(pxrusb_setPrinterInfo(tag, data.data(), &length, &rc), 0) << tag;
    EXPECT_EQ(rc, SDK_RC_BUSY) << tag;
  }
  EXPECT_EQ(StatusCode(), SDK_RC_DIAGNOSIS);

  constexpr uint8_t kPressKeys = 132, kClearKey = 0x20;
  EXPECT_EQ(Universal({3, kPressKeys, 0, kClearKey}), (Bytes{1, kPressKeys}));
  ASSERT_TRUE(AwaitReady());
  read = ReadDiagnosis();
  ASSERT_EQ(read.result, 1) << read.rc;
  EXPECT_EQ(read.bytes[0], 0);     // not passed
  EXPECT_EQ(read.bytes[1], 0x01);  // the first stage: "Remove Paper"
  EXPECT_EQ(Get(kPINFTAG_DIAG), ColourSensorGroups(read.bytes));
}

// The Universal Command holds the printer's lock, never the library's
// process lock: while the printer keeps its answer back, another thread's
// call that takes the process lock returns.
TEST_F(SdkMaintenanceOnFirmware, UniversalCommandHoldsOnlyThePrintersLock) {
  const std::vector<usbcable::DeviceInfo> devices = usbcable::ListDevices(bus_->path());
  ASSERT_EQ(devices.size(), 1u);
  char ids[32];
  std::snprintf(ids, sizeof ids, "usb#vid_%04x&pid_%04x#", devices[0].vendorId, devices[0].productId);
  const std::string lockName = ids + devices[0].name + "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

  delete run_;
  run_ = nullptr;
  std::atomic<bool> exchangeEnded{false};
  std::atomic<bool> lockSeenHeld{false};
  std::thread other([&] {
    HANDLE lock = CreateMutexA(nullptr, FALSE, lockName.c_str());
    // Held by the exchange once taking it times out.
    while (lock != nullptr && !lockSeenHeld && !exchangeEnded) {
      lockSeenHeld = WaitForSingleObject(lock, 0) == WAIT_TIMEOUT;
      if (!lockSeenHeld) ReleaseMutex(lock);
      std::this_thread::yield();
    }
    if (lock != nullptr) CloseHandle(lock);
    WORD attached = 0, slots = 0;
    pxrusb_AttachThreadCount(&attached, &slots);
    run_ = new fwtest::BackgroundRun(*printer_, kSpeed);
  });
  const Bytes reply = Universal({1, 16});
  exchangeEnded = true;
  other.join();
  EXPECT_TRUE(lockSeenHeld);
  EXPECT_EQ(reply, (Bytes{2, 16, 0}));
}

// The 256-byte EEPROM backup block reads back through the image read. The
// printer keeps counting its on-time in the block meanwhile (a minute every
// three seconds at this pace), so those bytes are left out of the compare.
TEST_F(SdkMaintenanceOnFirmware, EepromBackupReadsBack) {
  const auto without_on_time = [](Bytes image) {
    for (uint32_t i = kEepSlotOnHours; i <= kEepSlotOnMinutes && i < image.size(); ++i) image[i] = 0;
    return image;
  };
  const Bytes before = Payload(Exchange(kCmdEepromImageRead));
  ASSERT_EQ(before.size(), 256u);
  Bytes changed = before;
  changed[100] ^= 0x5A;
  changed[255] ^= 0xA5;
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_setEepromBackupParameter(changed.data(), DWORD(changed.size()), &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(without_on_time(Payload(Exchange(kCmdEepromImageRead))), without_on_time(changed));
  ASSERT_EQ(pxrusb_setEepromBackupParameter(before.data(), DWORD(before.size()), &rc), 1);
  EXPECT_EQ(without_on_time(Payload(Exchange(kCmdEepromImageRead))), without_on_time(before));
}

}  // namespace

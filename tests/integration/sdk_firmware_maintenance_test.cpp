// The SDK's maintenance exports against the booted firmware of this test's
// model in this process: firmware download, tone curves, the LED, restart,
// the error log and the EEPROM backup.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "platform/board/flash_image.h"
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
  // The printer restarted: it is listed again, selected and ready.
  static bool AwaitRestart(int bootsBefore) {
    BYTE list[PXRUSB_MAX_PRINTERS];
    SdkResultCode rc = 0xFFFF;
    return PollUntil([bootsBefore] { return printer_->Boots() > bootsBefore; }, seconds(60)) &&
           PollUntil([] { return hosttest::StartedUp(*printer_); }, seconds(60)) &&
           PollUntil([&list] { return pxrusb_listupPrinter(list) == 1; }, seconds(20)) &&
           pxrusb_selectPrinter(list[0], &rc) == list[0] && AwaitReady();
  }
  // The power switched off and on: the printer leaves the bus, which the
  // library sees, and starts again.
  static bool RestartBoard() {
    const int boots = printer_->Boots();
    printer_->board().usb0().Unplug();
    if (!PollUntil([] { return StatusCode() == SDK_RC_NOT_SELECTED; }, seconds(5))) return false;
    delete run_;
    printer_->board().RequestReset("test restart");
    printer_->board().usb0().Plug();
    run_ = new fwtest::BackgroundRun(*printer_, kSpeed);
    return AwaitRestart(boots);
  }
};

// Kinds 0x12 and 0x14: the main program and the table data with the printer
// kept up. The printer writes the image (status 0x37, 2107) and reports its update
// done (2 in its bit pair of status byte 66) without a restart. The images
// are the factory's: the printer stays as it was.
TEST_F(SdkMaintenanceOnFirmware, FirmwareDownloadsKeptUp) {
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

  fi::MainPackageSpec foreign = FactoryPackage();
  foreign.type = "PXR-R7700";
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
  delete run_;
  run_ = new fwtest::BackgroundRun(*printer_, kSpeed);
  ASSERT_TRUE(AwaitRestart(boots));
  EXPECT_EQ(Get(kPINFTAG_ERRORCODE), (Bytes{0, 0}));
}

// The 256-byte EEPROM backup block reads back through the image read.
TEST_F(SdkMaintenanceOnFirmware, EepromBackupReadsBack) {
  const Bytes before = Payload(Exchange(kCmdEepromImageRead));
  ASSERT_EQ(before.size(), 256u);
  Bytes changed = before;
  changed[100] ^= 0x5A;
  changed[255] ^= 0xA5;
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_setEepromBackupParameter(changed.data(), DWORD(changed.size()), &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(Payload(Exchange(kCmdEepromImageRead)), changed);
  ASSERT_EQ(pxrusb_setEepromBackupParameter(before.data(), DWORD(before.size()), &rc), 1);
  EXPECT_EQ(Payload(Exchange(kCmdEepromImageRead)), before);
}

}  // namespace

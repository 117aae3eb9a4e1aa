// The host requests that the application task answers, over the virtual
// cable: a raw host sends request packets and bulk data to the booted
// firmware and reads the replies. One printer serves the whole program;
// tests that restart it reopen the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/event_states.h"
#include "firmware/core/hour_meter.h"
#include "platform/board/flash_image.h"
#include "platform/board/fpga_config.h"
#include "platform/board/rfid_reader.h"
#include "protocol/usb_protocol.h"
#include "tests/support/cabled_printer.h"
#include "tests/support/host_exchange.h"
#include "tests/support/poll_until.h"

namespace {

namespace fi = board::flash_image;
using Bytes = std::vector<uint8_t>;
using hosttest::PollUntil;
using std::chrono::seconds;
using Reply = fwtest::HostReply;
using fwtest::Le32;

Bytes UpdateRequest(uint8_t target, uint8_t curve, uint8_t noSelfReset, uint32_t length) {
  Bytes p = {target, curve, noSelfReset, 0, 0, 0};
  const Bytes l = Le32(length);
  p.insert(p.end(), l.begin(), l.end());
  return p;
}

const uint16_t kFactoryVersion = fi::FactoryMainVersion(fwtest::BuildModel());

// A package `newer` minor versions on from the factory's.
fi::MainPackageSpec Package(uint8_t newer) {
  fi::MainPackageSpec spec = fi::FactoryMainPackage(fwtest::BuildModel());
  spec.minor = uint8_t(spec.minor + newer);
  return spec;
}

class HostRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cabled_ = new fwtest::CabledPrinter(fwtest::PaperSetOptions());
    // Start-up, the flash work that follows it and the set-up of the
    // mechanisms, the ribbon and the paper done.
    ASSERT_TRUE(cabled_->Start());
    cabled_->printer().RunUntil([] { return false; }, 5 * vcpu::kSecond);
    // Then on past the hour meter's next minute and its save: the tests that
    // read its slots have most of a minute before it counts again.
    const uint32_t stamp = g_ulHourMeterStamp;
    ASSERT_TRUE(cabled_->printer().RunUntil(
        [stamp] { return g_ulHourMeterStamp != stamp && g_ulOnMinutesSaved == g_ulOnMinutes; }, 61 * vcpu::kSecond));
    run_ = new fwtest::BackgroundRun(cabled_->printer(), fwtest::kHostTestSpeed);
    ASSERT_TRUE(AwaitReady());
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
    delete cabled_;
  }
  void SetUp() override {
    if (run_ == nullptr) GTEST_SKIP() << "no printer";
  }

  static Reply Exchange(uint16_t code, const Bytes& payload = {}) {
    return fwtest::ExchangeRequest(cabled_->host(), code, payload);
  }
  static uint8_t ClassOf(uint16_t code, const Bytes& payload = {}) {
    const Reply r = Exchange(code, payload);
    EXPECT_TRUE(r.received) << std::hex << code;
    return r.received ? r.head.ucClass : 0xFF;
  }
  // The host sends the announced bytes rounded up to an even count.
  static bool BulkOut(Bytes data) {
    if (data.size() & 1) data.push_back(0);
    for (size_t at = 0; at < data.size(); at += 4096) {
      const size_t n = std::min<size_t>(4096, data.size() - at);
      if (cabled_->host().BulkWrite(data.data() + at, n) != usbcable::Status::kOk) return false;
    }
    return true;
  }
  static Reply Status() { return Exchange(kCmdGetStatus); }
  static uint8_t StatusCode() { return Status().head.ucStatusCode; }
  static bool AwaitStatus(uint8_t code, int limit_s = 60) {
    return PollUntil([code] { return StatusCode() == code; }, seconds(limit_s));
  }
  static bool AwaitReady() { return AwaitStatus(kPrinterStatusReady, 120); }
  static Bytes EepromImage() {
    const Reply r = Exchange(kCmdEepromImageRead);
    EXPECT_EQ(r.head.ucClass, kReplyClassDone);
    return r.payload;
  }
  static int32_t GetParameter(uint8_t id, uint8_t* replyClass) {
    const Reply r = Exchange(kCmdGetParameter, {id});
    *replyClass = r.head.ucClass;
    int32_t value = 0;
    if (r.payload.size() == 4) std::memcpy(&value, r.payload.data(), 4);
    return value;
  }
  static uint8_t SetParameter(uint8_t id, int32_t value) {
    Bytes p = {id};
    const Bytes v = Le32(static_cast<uint32_t>(value));
    p.insert(p.end(), v.begin(), v.end());
    return ClassOf(kCmdSetParameter, p);
  }
  // The host status code (group, detail, sub) of the newest error record.
  static Bytes NewestError() {
    const Reply r = Exchange(kCmdGetErrorLog, {0, 0});
    if (r.payload.size() != sizeof(SErrorLogReply)) return {};
    return Bytes(r.payload.begin() + 3, r.payload.begin() + 6);
  }
  static Reply FirmwareInfo(uint8_t component) { return Exchange(kCmdFirmwareInfo, {component}); }

  // After the printer restarted by itself (or was reset): the host opens it
  // again once it has booted and is ready.
  static bool AwaitRestart(int boots_before) {
    if (!PollUntil([boots_before] { return cabled_->printer().Boots() > boots_before; }, seconds(60))) return false;
    if (!PollUntil(StartedUp, seconds(60))) return false;
    cabled_->host().Close();
    return cabled_->host().Open(20000) && AwaitReady();
  }
  // Every boot so far has reached the main loop. (The console keeps the
  // lines of earlier boots: the latest boot's own may not be there yet.)
  static bool StartedUp() {
    const std::string console = cabled_->printer().board().Console();
    int loops = 0;
    for (size_t at = console.find("Main Loop ..."); at != std::string::npos;
         at = console.find("Main Loop ...", at + 1)) {
      ++loops;
    }
    return loops >= cabled_->printer().Boots();
  }
  // The printer has done the work of entering ready, not only shown it.
  static bool EnteredReady() {
    return g_pCurrentState == &g_cEventMngReadyA && g_ulEnteredStateSerial == g_cEventMngReadyA.GetSerial();
  }
  static void Pause() {
    delete run_;
    run_ = nullptr;
  }
  static void Resume() { run_ = new fwtest::BackgroundRun(cabled_->printer(), fwtest::kHostTestSpeed); }
  static bool Restart() {
    const int boots = cabled_->printer().Boots();
    Pause();
    cabled_->printer().board().RequestReset("test restart");
    Resume();
    return AwaitRestart(boots);
  }

  static inline fwtest::CabledPrinter* cabled_ = nullptr;
  static inline fwtest::BackgroundRun* run_ = nullptr;
};

TEST_F(HostRequests, ParametersAreReadAndSetWithinTheirRange) {
  uint8_t c = 0xFF;
  EXPECT_EQ(GetParameter(49, &c), 100);
  EXPECT_EQ(c, kReplyClassDone);
  EXPECT_EQ(SetParameter(49, 151), kReplyClassRefused);
  EXPECT_EQ(SetParameter(49, 150), kReplyClassDone);
  EXPECT_EQ(GetParameter(49, &c), 150);
  EXPECT_EQ(EepromImage().at(64), 150);
  EXPECT_EQ(SetParameter(49, 100), kReplyClassDone);
  const Reply empty = Exchange(kCmdGetParameter, {0});
  EXPECT_EQ(empty.head.ucClass, kReplyClassRefused);
  EXPECT_EQ(empty.payload, Bytes(4, 0));
  EXPECT_EQ(SetParameter(0, 1), kReplyClassRefused);
  // A counter: "Cut".
  EXPECT_EQ(SetParameter(228, 77), kReplyClassDone);
  EXPECT_EQ(GetParameter(228, &c), 77);
}

TEST_F(HostRequests, DriverModeChangesTheDeviceIdAtOnce) {
  ASSERT_TRUE(cabled_->host().GetDeviceId(1024).ok());
  EXPECT_EQ(SetParameter(62, 0), kReplyClassDone);
  EXPECT_FALSE(cabled_->host().GetDeviceId(1024).ok());
  EXPECT_EQ(SetParameter(62, 3), kReplyClassDone);
  EXPECT_TRUE(cabled_->host().GetDeviceId(1024).ok());
}

TEST_F(HostRequests, OnTimeRestartsTheHourMeter) {
  EXPECT_EQ(SetParameter(240, 5), kReplyClassDone);
  const Reply status = Status();
  SStatusReply reply = {};
  std::memcpy(&reply, status.payload.data(), std::min(status.payload.size(), sizeof reply));
  EXPECT_EQ(reply.usOnHours, 5);
  const Bytes image = EepromImage();
  EXPECT_EQ(image.at(59) | image.at(60) << 8, 5);
  EXPECT_EQ(image.at(61), 0);
}

TEST_F(HostRequests, FirmwareInformationOfEachComponent) {
  const Reply main = FirmwareInfo(2);
  ASSERT_EQ(main.head.ucClass, kReplyClassDone);
  ASSERT_EQ(main.payload.size(), sizeof(SProgramInfo));
  SProgramInfo info = {};
  std::memcpy(&info, main.payload.data(), sizeof info);
  EXPECT_EQ(info.ucMajor << 8 | info.ucMinor, kFactoryVersion);
  for (uint8_t component : {1, 3, 4}) EXPECT_EQ(FirmwareInfo(component).head.ucClass, kReplyClassDone);
  for (uint8_t component : {0, 5}) {
    const Reply r = FirmwareInfo(component);
    EXPECT_EQ(r.head.ucClass, kReplyClassRefused);
    EXPECT_EQ(r.payload, Bytes(sizeof(SProgramInfo), 0));
  }
}

TEST_F(HostRequests, SerialNumberGoesToBothEeproms) {
  const std::string serial = "A1234567";
  EXPECT_EQ(ClassOf(kCmdSerialNoWrite, Bytes(serial.begin(), serial.end())), kReplyClassDone);
  auto& eeproms = cabled_->printer().board().eeproms();
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(eeproms.eeprom().Byte(20 + i), serial[i]);
    EXPECT_EQ(eeproms.main_pcb().Byte(20 + i), serial[i]);
  }
  const Reply read = Exchange(kCmdGetSerialNo);
  EXPECT_EQ(std::string(read.payload.begin(), read.payload.end()), serial);
}

// The image-processing block follows its reply as counted packets; the
// serial number the host wrote is in its header.
TEST_F(HostRequests, ImageProcessingBlockFollowsItsReply) {
  const std::string serial = "B7654321";
  ASSERT_EQ(ClassOf(kCmdSerialNoWrite, Bytes(serial.begin(), serial.end())), kReplyClassDone);
  const Reply reply = Exchange(kCmdIppBlock, {0, 0, 0xD8, 0x04, 1, 0, 0, 0, 0, 0, 0, 0});  // 1240 lines
  ASSERT_EQ(reply.head.ucClass, kReplyClassDone);
  EXPECT_EQ(reply.payload, (Bytes{0x30, 0x28, 0, 0}));
  Bytes block;
  for (int packet = 0; packet < 54; ++packet) {
    const fwtest::RawUsbHost::Reply chunk = cabled_->host().BulkRead(512, 5000);
    ASSERT_TRUE(chunk.ok()) << packet;
    ASSERT_GE(chunk.data.size(), 2u);
    EXPECT_EQ(chunk.data[0], 53 - packet);
    EXPECT_EQ(chunk.data[1], packet < 53 ? 192 : 112);
    block.insert(block.end(), chunk.data.begin() + 2, chunk.data.end());
  }
  ASSERT_EQ(block.size(), 10288u);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 30), std::string("VB5310          IPP=\x07\x00", 22) + serial);
  EXPECT_EQ(block[64 + 4] | block[64 + 5] << 8, 1920);
}

TEST_F(HostRequests, CountersAndErrorLog) {
  const Reply counters = Exchange(kCmdPrintCounters);
  EXPECT_EQ(counters.head.ucClass, kReplyClassDone);
  ASSERT_EQ(counters.payload.size(), sizeof(SPrintCounterReply));
  EXPECT_EQ(Bytes(counters.payload.begin() + 36, counters.payload.end()), Bytes(8, 0));

  EXPECT_EQ(ClassOf(kCmdResetErrorLog), kReplyClassDone);
  const Reply none = Exchange(kCmdGetErrorLog, {0, 0});
  EXPECT_EQ(none.head.ucClass, kReplyClassDone);
  EXPECT_EQ(none.payload, Bytes(sizeof(SErrorLogReply), 0));
}

// The media the ribbon set-up found, as its notice told the USB side: the
// size list's width class and largest sizes, and the ribbon's tag.
TEST_F(HostRequests, MediaInformationTellsTheLoadedRibbon) {
  const Reply reply = Exchange(kCmdGetMediaInfo);
  ASSERT_EQ(reply.payload.size(), sizeof(SMediaInfoReply));
  SMediaInfoReply media;
  std::memcpy(&media, reply.payload.data(), sizeof media);
  EXPECT_EQ(media.ucWidthClass, 4);
  EXPECT_EQ(uint16_t{media.usLargestWidth}, 1844);
  EXPECT_EQ(uint16_t{media.usLargestLength}, 6102);
  EXPECT_EQ(uint16_t{media.usLargestLengthOneBank}, 2492);
  SStatusReply status;
  const Reply statusReply = Status();
  ASSERT_EQ(statusReply.payload.size(), StatusReplySize(kModel5310));
  std::memcpy(&status, statusReply.payload.data(), statusReply.payload.size());
  EXPECT_EQ(uint32_t{media.ulRibbonRemaining}, status.ulRibbonRemaining);
  const board::RfTag& tag = cabled_->printer().board().rfid().Tag();
  EXPECT_EQ(uint32_t{media.ulTagBlock2}, tag.Word(2));
  uint32_t blocks6To20[15];
  std::memcpy(blocks6To20, media.aucTagBlocks6To20, sizeof blocks6To20);
  for (uint32_t block = 6; block <= 20; ++block) EXPECT_EQ(blocks6To20[block - 6], tag.Word(block)) << block;
  EXPECT_EQ(uint32_t{media.ulTagBlock27}, tag.Word(27));
  EXPECT_EQ(Bytes(media.aucTagUid, media.aucTagUid + 8), Bytes(tag.uid.begin(), tag.uid.end()));
  EXPECT_EQ(Bytes(media.aucReserved1, media.aucReserved1 + 3), Bytes(3, 0));
  EXPECT_EQ(Bytes(media.aucReserved10, media.aucReserved10 + 4), Bytes(4, 0));
  EXPECT_EQ(Bytes(media.aucReserved94, media.aucReserved94 + 9), Bytes(9, 0));
}

TEST_F(HostRequests, IdentifierIsKeptInEeprom) {
  EXPECT_EQ(Exchange(kCmdIdentifierRead).payload, Bytes(8, '0'));
  const Bytes id = {'I', 'D', '-', '4', '2', 0, 1, 2};
  EXPECT_EQ(ClassOf(kCmdIdentifierWrite, id), kReplyClassDone);
  EXPECT_EQ(Exchange(kCmdIdentifierRead).payload, id);
  const Bytes image = EepromImage();
  EXPECT_EQ(Bytes(image.begin() + 192, image.begin() + 200), id);
}

TEST_F(HostRequests, EepromImageWriteChangesTheFirst256BytesOnly) {
  Bytes image = EepromImage();
  ASSERT_EQ(image.size(), 256u);
  auto& eeprom = cabled_->printer().board().eeproms().eeprom();
  const uint32_t size = eeprom.size();
  Bytes above;
  for (uint32_t a = 256; a < size; ++a) above.push_back(eeprom.Byte(a));
  image[100] ^= 0x5A;
  image[255] ^= 0xA5;
  EXPECT_EQ(ClassOf(kCmdEepromImageWrite, image), kReplyClassDone);
  EXPECT_EQ(EepromImage(), image);
  Bytes aboveAfter;
  for (uint32_t a = 256; a < size; ++a) aboveAfter.push_back(eeprom.Byte(a));
  EXPECT_EQ(aboveAfter, above);
  image[100] ^= 0x5A;
  image[255] ^= 0xA5;
  EXPECT_EQ(ClassOf(kCmdEepromImageWrite, image), kReplyClassDone);
}

TEST_F(HostRequests, UpdateRefusalsArmNoReceive) {
  struct Case {
    const char* what;
    Bytes request;
  };
  const Case cases[] = {
      {"laminate target 16", UpdateRequest(16, 0, 1, 100)},
      {"main image of 64 bytes", UpdateRequest(1, 0, 1, 64)},
      {"main image above 0x1A0000", UpdateRequest(1, 0, 1, 0x1A0001)},
      {"table image of 151 bytes", UpdateRequest(2, 0, 1, 151)},
      {"table image above 0x60000", UpdateRequest(2, 0, 1, 0x60001)},
      {"curve of 1535 bytes", UpdateRequest(4, 0x21, 1, 1535)},
      {"curve type 4", UpdateRequest(4, 0x81, 1, 1536)},
      {"curve number 7", UpdateRequest(3, 0x27, 1, 1536)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClassOf(kCmdUpdate, c.request), kReplyClassRefused);
    // No receive was armed: the next packet is a command again.
    EXPECT_EQ(ClassOf(kCmdEepromItemRead, {1}), kReplyClassDone);
  }
}

// The loaded ribbon's size records hold no page 1000 dots wide.
TEST_F(HostRequests, PrintCommandIsRefusedForAWidthNoSizeRecordHolds) {
  Bytes job(sizeof(PrintCommandParams), 0);
  job[1] = 1;  // one copy
  job[3] = 1000 & 0xFF, job[4] = 1000 >> 8;
  job[5] = 1240 & 0xFF, job[6] = 1240 >> 8;
  EXPECT_EQ(ClassOf(kCmdPrint, job), kReplyClassRefused);
  // Nothing is received: the next packet is a command.
  EXPECT_EQ(ClassOf(kCmdEepromItemRead, {1}), kReplyClassDone);
  const Reply status = Exchange(kCmdGetPrintIdStatus, {9});
  EXPECT_EQ(status.head.ucClass, kReplyClassDone);
  ASSERT_EQ(status.payload.size(), sizeof(SPrintIdStatusReply));
  EXPECT_EQ(status.payload[7] | status.payload[8] << 8, 0xFFFF);
}

// The main package with the no-self-reset flag: written, item 29 = 2, the
// status code back, no restart.
TEST_F(HostRequests, MainUpdateWithTheFlagKeepsThePrinterUp) {
  const Bytes package = fi::BuildMainPackage(Package(1));
  const int boots = cabled_->printer().Boots();
  ASSERT_EQ(ClassOf(kCmdUpdate, UpdateRequest(1, 0, 1, uint32_t(package.size()))), kReplyClassDone);
  ASSERT_TRUE(BulkOut(package));
  ASSERT_TRUE(PollUntil(
      [] {
        const Reply s = Status();
        return s.payload.size() > 66 && ((s.payload[66] >> 2) & 3) == 2;
      },
      seconds(60)));
  EXPECT_TRUE(AwaitReady());
  EXPECT_EQ(cabled_->printer().Boots(), boots);
}

TEST_F(HostRequests, FaultyMainPackageRaisesItsErrorAndChangesNothing) {
  fi::MainPackageSpec spec = Package(3);
  spec.type = "PXR-R7700";
  const Bytes package = fi::BuildMainPackage(spec);
  const int boots = cabled_->printer().Boots();
  const uint32_t erases = cabled_->printer().board().spi_flash().Erases();
  const int mainUpdateState = (Status().payload.at(66) >> 2) & 3;
  ASSERT_EQ(ClassOf(kCmdUpdate, UpdateRequest(1, 0, 0, uint32_t(package.size()))), kReplyClassDone);
  ASSERT_TRUE(BulkOut(package));
  ASSERT_TRUE(PollUntil([] { return NewestError() == Bytes{0x01, 0x0F, 0x00}; }, seconds(30)));
  EXPECT_EQ((Status().payload.at(66) >> 2) & 3, mainUpdateState);
  EXPECT_EQ(cabled_->printer().board().spi_flash().Erases(), erases);
  EXPECT_EQ(cabled_->printer().Boots(), boots);
  ASSERT_TRUE(Restart());
}

TEST_F(HostRequests, TableUpdateOverUsb) {
  const Bytes table = fi::BuildTableImage(fi::TableSpec());
  ASSERT_EQ(ClassOf(kCmdUpdate, UpdateRequest(2, 0, 1, uint32_t(table.size()))), kReplyClassDone);
  ASSERT_TRUE(BulkOut(table));
  ASSERT_TRUE(PollUntil(
      [] {
        const Reply s = Status();
        return s.payload.size() > 66 && ((s.payload[66] >> 6) & 3) == 2;
      },
      seconds(60)));
  EXPECT_TRUE(AwaitReady());

  fi::TableSpec bad;
  bad.fault = fi::TableFault::kChecksum;
  const Bytes faulty = fi::BuildTableImage(bad);
  const uint32_t erases = cabled_->printer().board().spi_flash().Erases();
  ASSERT_EQ(ClassOf(kCmdUpdate, UpdateRequest(2, 0, 1, uint32_t(faulty.size()))), kReplyClassDone);
  ASSERT_TRUE(BulkOut(faulty));
  ASSERT_TRUE(PollUntil(
      [] {
        const Reply s = Status();
        return s.payload.size() > 66 && ((s.payload[66] >> 6) & 3) == 3;
      },
      seconds(60)));
  EXPECT_EQ(NewestError(), (Bytes{0x01, 0x13, 0x00}));
  EXPECT_EQ(cabled_->printer().board().spi_flash().Erases(), erases);
  ASSERT_TRUE(Restart());
}

// A power cut while the update programs the flash (its erases done): after
// the reboot the store's error stands (the main package's FPGA bitstream is
// gone; the table's header, written last, is not there to sum the data) and
// USB answers; the same update sent again restores it and restarts the
// printer.
TEST_F(HostRequests, PowerCutDuringAnUpdateSentOverUsb) {
  struct Case {
    const char* what;
    uint8_t target;
    Bytes image;
    Bytes error;
  };
  const Case cases[] = {
      {"main package", 1, fi::BuildMainPackage(Package(4)), {0x01, 0x0D, 0x00}},
      {"table data", 2, fi::BuildTableImage(fi::TableSpec()), {0x01, 0x0A, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int boots = cabled_->printer().Boots();
    Pause();
    // The status reads ready a moment before the printer has entered ready:
    // the flash writes of its entry come first, uncounted.
    ASSERT_TRUE(cabled_->printer().RunUntil(EnteredReady, 30 * vcpu::kSecond));
    cabled_->printer().board().spi_flash().CutPowerAfterPagePrograms(3);
    Resume();
    ASSERT_EQ(ClassOf(kCmdUpdate, UpdateRequest(c.target, 0, 1, uint32_t(c.image.size()))), kReplyClassDone);
    ASSERT_TRUE(BulkOut(c.image));
    ASSERT_TRUE(PollUntil([boots] { return cabled_->printer().Boots() > boots; }, seconds(60)));
    cabled_->host().Close();
    ASSERT_TRUE(cabled_->host().Open(20000));
    ASSERT_TRUE(PollUntil([&c] { return NewestError() == c.error; }, seconds(60)))
        << testing::PrintToString(NewestError());
    if (c.target == 2) {
      // Raised by the start-up, the record carries the main program's
      // version all the same (the one the first case wrote).
      const Reply log = Exchange(kCmdGetErrorLog, {0, 0});
      ASSERT_EQ(log.payload.size(), sizeof(SErrorLogReply));
      EXPECT_EQ(log.payload[12] << 8 | log.payload[13], kFactoryVersion + 4);
    }
    boots = cabled_->printer().Boots();
    ASSERT_EQ(ClassOf(kCmdUpdate, UpdateRequest(c.target, 0, 0, uint32_t(c.image.size()))), kReplyClassDone);
    ASSERT_TRUE(BulkOut(c.image));
    ASSERT_TRUE(AwaitRestart(boots));
  }
}

// The head resistance changed: the head voltage must be tuned again. The
// stored settings (the tuning flag among them) are put back afterwards, so
// that the printer starts up tuned.
TEST_F(HostRequests, HeadResistanceRaisesTheTuningError) {
  const Bytes settings = EepromImage();
  uint8_t c = 0xFF;
  const int32_t resistance = GetParameter(112, &c);
  ASSERT_EQ(c, kReplyClassDone);
  EXPECT_EQ(SetParameter(112, resistance == 5000 ? 5001 : 5000), kReplyClassDone);
  EXPECT_EQ(NewestError(), (Bytes{0x06, 0x21, 0x03}));
  EXPECT_NE(EepromImage(), settings);
  ASSERT_EQ(ClassOf(kCmdEepromImageWrite, settings), kReplyClassDone);
  ASSERT_TRUE(Restart());
}

// Without the flag the printer restarts into the new package.
TEST_F(HostRequests, MainUpdateRestartsIntoTheNewPackage) {
  const int boots = cabled_->printer().Boots();
  const Bytes next = fi::BuildMainPackage(Package(2));
  ASSERT_EQ(ClassOf(kCmdUpdate, UpdateRequest(1, 0, 0, uint32_t(next.size()))), kReplyClassDone);
  ASSERT_TRUE(BulkOut(next));
  ASSERT_TRUE(AwaitRestart(boots));
  SProgramInfo info = {};
  const Reply r = FirmwareInfo(2);
  ASSERT_EQ(r.payload.size(), sizeof info);
  std::memcpy(&info, r.payload.data(), sizeof info);
  EXPECT_EQ(info.ucMajor << 8 | info.ucMinor, kFactoryVersion + 2);
}

TEST_F(HostRequests, IdentifierSurvivesARestart) {
  const Bytes id = Exchange(kCmdIdentifierRead).payload;
  ASSERT_TRUE(Restart());
  EXPECT_EQ(Exchange(kCmdIdentifierRead).payload, id);
}

}  // namespace

// The maintenance exports against the fake printer: the exact requests,
// what they read back, the arguments refused before anything is sent, and
// the bulk streams and downloads.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "tests/host/sdk/fake_printer_fixture.h"

namespace {

using sdktest::Accepted;
using sdktest::Bytes;
using sdktest::Packet;
using sdktest::Refused;
using sdktest::WaitFor;

// Adds to the fake-printer fixture a temporary file for the download tests and two views of the
// bulk OUT traffic: the data of the latest download and the sizes of the single transfers.
class Maintenance : public sdktest::OnFakePrinter {
 protected:
  // The base class shuts down first, and the file is removed after that. An empty name means the
  // test made no file.
  void TearDown() override {
    OnFakePrinter::TearDown();
    if (!file_.empty()) ::unlink(file_.c_str());
  }
  // A file of `bytes` bytes, byte i being i * 3 + 1.
  const char* File(size_t bytes) {
    // mkstemp replaces the X characters inside file_ itself. The fixture remembers one name, so a
    // test calls File once and uses the returned pointer while file_ stays unchanged.
    file_ = "/tmp/sdkfile-XXXXXX";
    const int fd = ::mkstemp(file_.data());
    Bytes content(bytes);
    // The value wraps at 256: byte 84 is 253 and byte 85 is 0.
    for (size_t i = 0; i < bytes; ++i) content[i] = uint8_t(i * 3 + 1);
    EXPECT_EQ(::write(fd, content.data(), bytes), ssize_t(bytes));
    ::close(fd);
    return file_.c_str();
  }
  // The data of the last data phase once all of it is in.
  Bytes Downloaded() {
    // The fake printer may still be receiving when the SDK call returns, so this polls until the
    // latest phase holds as many bytes as were announced. If that does not happen the check fails,
    // and the bytes received so far are returned for the caller's comparison.
    EXPECT_TRUE(WaitFor([&] {
      const auto phases = printer_->DataPhases();
      return !phases.empty() && phases.back().data.size() >= phases.back().expected;
    }));
    const auto phases = printer_->DataPhases();
    return phases.empty() ? Bytes{} : phases.back().data;
  }
  // The bulk OUT transfers (packets and pieces) from the n-th on.
  std::vector<size_t> TransferSizes(size_t from) {
    // The caller counts the messages before its SDK call and passes that count as `from`, which
    // leaves out earlier traffic.
    std::vector<size_t> sizes;
    const auto messages = printer_->device().BulkOutMessages();
    for (size_t i = from; i < messages.size(); ++i) sizes.push_back(messages[i].size());
    return sizes;
  }

  std::string file_;
};

// Runs each export once and compares whole packets. Some arguments change on the way: parameter
// 0x13E leaves as 0x3E, its value 0x01020304 goes low byte first as 4, 3, 2, 1, and diagnosis 1
// sends zeros in place of 5 and 6. The variables the calls fill are shared by the table and
// checked after the loop.
TEST_F(Maintenance, EachExportSendsItsRequest) {
  uint8_t result = 0;
  DWORD value = 0;
  // Starts at a value other than the scripted 0, so the check after the loop proves that the item
  // was written.
  BYTE item = 0xEE;
  BYTE reply[4] = {};
  const Bytes universal = {2, 0x83, 0x01};
  BYTE answer[290] = {};
  BYTE answerLength = 0;
  Bytes backup(256);
  for (size_t i = 0; i < backup.size(); ++i) backup[i] = uint8_t(255 - i);
  const struct {
    const char* what;
    std::function<int(SdkResultCode*)> call;
    std::vector<Bytes> packets;
    Bytes reply;  // scripted answer of the last packet, when not empty
  } cases[] = {
      {"wake-up", [](SdkResultCode* rc) { return pxrusb_WakeUpStandby(0x1234, rc); }, {Packet(0x400A, {0x34})}, {}},
      {"blink",
       [](SdkResultCode* rc) { return pxrusb_blinkLED(rc); },
       {Packet(kCmdGetStatus), Packet(kCmdFlashLed)},
       {}},
      {"restart",
       [](SdkResultCode* rc) { return pxrusb_resetPrinter(rc); },
       {Packet(kCmdGetStatus), Packet(kCmdReset, {3, 0})},
       {}},
      {"error log", [](SdkResultCode* rc) { return pxrusb_resetErrHistory(rc); }, {Packet(kCmdResetErrorLog)}, {}},
      {"set parameter",
       [](SdkResultCode* rc) { return pxrusb_setParameter(0x13E, 0x01020304, rc); },
       {Packet(kCmdSetParameter, {0x3E, 4, 3, 2, 1})},
       {}},
      {"get parameter",
       [&](SdkResultCode* rc) { return pxrusb_getParameter(193, &value, rc); },
       {Packet(kCmdGetParameter, {193})},
       Accepted({0x2C, 0x01, 0, 0})},
      {"EEPROM item",
       [&](SdkResultCode* rc) { return pxrusb_getEEPROM(5, &item, rc); },
       {Packet(kCmdEepromItemRead, {5})},
       Accepted({0})},
      {"EEPROM backup",
       [&](SdkResultCode* rc) { return pxrusb_setEepromBackupParameter(backup.data(), 256, rc); },
       {Packet(kCmdGetStatus), Packet(kCmdEepromImageWrite, backup)},
       {}},
      {"diagnosis all",
       [&](SdkResultCode* rc) { return pxrusb_setDiagnostic(1, 5, 6, &result, rc); },
       {Packet(kCmdSelfDiagnosis, {1, 0, 0})},
       Accepted({1, 0, 0, 0x42})},
      {"diagnosis",
       [&](SdkResultCode* rc) { return pxrusb_command_diagnostic(3, 4, 5, reply, rc); },
       {Packet(kCmdSelfDiagnosis, {3, 4, 5})},
       Accepted({3, 4, 5, 0x43})},
      {"universal",
       [&](SdkResultCode* rc) { return pxrusb_universal_command(universal.data(), 3, answer, &answerLength, rc); },
       {Packet(kCmdUniversal, universal)},
       Accepted({1, 0x83})},
      {"laminate reset",
       [](SdkResultCode* rc) { return pxrusb_setLaminatePattern(2, nullptr, rc); },
       {Packet(kCmdReset, {16, 0})},
       {}},
      {"tone curve reset",
       [](SdkResultCode* rc) { return pxrusb_setPrinterToneCurve(0, 0xA5, nullptr, rc); },
       {Packet(kCmdReset, {4, 0x05})},
       {}},
  };
  for (const auto& c : cases) {
    // The command code is put together from the first two bytes of the last expected packet. A
    // status request sent ahead of it therefore keeps the printer's normal reply.
    if (!c.reply.empty()) printer_->Script(HostCommandCode(c.packets.back()[1], c.packets.back()[0]), {c.reply});
    SdkResultCode rc = 0xFFFF;
    const int r = c.call(&rc);
    // The printer has no wake-up command: class 5.
    const bool wakeUp = std::string(c.what) == "wake-up";
    EXPECT_EQ(r, wakeUp ? 0 : 1) << c.what;
    EXPECT_EQ(rc, wakeUp ? SDK_RC_COMMUNICATION : SDK_RC_OK) << c.what;
    // NewPackets hands out what arrived since it was last called, so each case sees its own
    // requests.
    EXPECT_EQ(NewPackets(), c.packets) << c.what;
  }
  // The reply bytes 0x2C, 0x01, 0, 0 are read low byte first: 0x012C is 300.
  EXPECT_EQ(value, 300u);
  EXPECT_EQ(item, 0);
  // The result is the last of the four reply bytes, after the three that repeat the request.
  EXPECT_EQ(result, 0x42);
  EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{3, 4, 5, 0x43}));
  // Counts the two answer bytes alone, without the header of the reply.
  EXPECT_EQ(answerLength, 2);
  EXPECT_EQ(Bytes(answer, answer + 2), (Bytes{1, 0x83}));
}

// The SDK has to refuse these by itself, before any traffic. Arguments that are wrong in
// themselves give SDK_RC_BAD_ARGUMENT; a file that is missing or too short gives SDK_RC_FILE.
TEST_F(Maintenance, ArgumentsOutOfRangeSendNothing) {
  // Larger than the 251 and 255 bytes passed below, so those calls fail for their length and not
  // for a buffer that is too small.
  Bytes data(300, 1);
  WORD values[768];
  BYTE answer[290];
  BYTE answerLength = 0;
  const std::string missing = "/nonexistent/firmware.bin";
  const struct {
    const char* what;
    std::function<int(SdkResultCode*)> call;
    SdkResultCode rc;
  } cases[] = {
      {"tone curve type 3", [&](SdkResultCode* rc) { return pxrusb_setPrinterToneCurve(3, 1, data.data(), rc); },
       SDK_RC_BAD_ARGUMENT},
      {"tone curve get type 0", [&](SdkResultCode* rc) { return pxrusb_getPrinterToneCurve(0, 1, values, rc); },
       SDK_RC_BAD_ARGUMENT},
      {"tone curve without data", [&](SdkResultCode* rc) { return pxrusb_setPrinterToneCurve(1, 1, nullptr, rc); },
       SDK_RC_BAD_ARGUMENT},
      {"laminate mode 1", [&](SdkResultCode* rc) { return pxrusb_setLaminatePattern(1, data.data(), rc); },
       SDK_RC_BAD_ARGUMENT},
      {"universal 251",
       [&](SdkResultCode* rc) { return pxrusb_universal_command(data.data(), 251, answer, &answerLength, rc); },
       SDK_RC_BAD_ARGUMENT},
      {"EEPROM backup 255", [&](SdkResultCode* rc) { return pxrusb_setEepromBackupParameter(data.data(), 255, rc); },
       SDK_RC_BAD_ARGUMENT},
      {"firmware of 20 bytes", [&](SdkResultCode* rc) { return pxrusb_updateFirmware(0x12, File(20), rc); },
       SDK_RC_FILE},
      {"firmware missing", [&](SdkResultCode* rc) { return pxrusb_updateFirmware(2, missing.c_str(), rc); },
       SDK_RC_FILE},
      {"firmware without path", [&](SdkResultCode* rc) { return pxrusb_updateFirmware(2, nullptr, rc); },
       SDK_RC_BAD_ARGUMENT},
      {"laminate file missing", [&](SdkResultCode* rc) { return pxrusb_update_laminate(16, missing.c_str(), rc); },
       SDK_RC_FILE},
  };
  for (const auto& c : cases) {
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(c.call(&rc), 0) << c.what;
    EXPECT_EQ(rc, c.rc) << c.what;
    // Also empties the list, so a packet sent by one case is not blamed on the next.
    EXPECT_TRUE(NewPackets().empty()) << c.what;
  }
}

TEST_F(Maintenance, FirmwareGoesOutAsItsTargetInPiecesOf4096Bytes) {
  const char* path = File(5000);
  // Taken before the call, so that the sizes checked below start with the update request.
  const size_t before = printer_->device().BulkOutMessages().size();
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_updateFirmware(0x12, path, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  // The file length stands in the last four bytes, low byte first: 5000 is 0x1388, sent as 0x88,
  // 0x13, 0, 0. Target 0x12 becomes 1 in the first byte and 1 in the third.
  EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdUpdate, {1, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0})});
  const Bytes data = Downloaded();
  ASSERT_EQ(data.size(), 5000u);
  // ASSERT stops at the first wrong byte instead of reporting thousands.
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], uint8_t(i * 3 + 1)) << i;
  // The request is 14 bytes, ten of them parameters. The file follows as one full piece and the
  // rest: 4096 + 904 = 5000.
  EXPECT_EQ(TransferSizes(before), (std::vector<size_t>{14, 4096, 904}));

  // The table data goes as target 2, restarting the printer.
  EXPECT_EQ(pxrusb_updateFirmware(0x04, path, &rc), 1);
  EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdUpdate, {2, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0})});
  // Waits for the second download to finish before the next command goes out.
  Downloaded();
  // A refused target sends no data.
  EXPECT_EQ(pxrusb_update_laminate(16, path, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  // Unlike a bad argument caught by the SDK, this refusal comes from the printer, so the request
  // is seen on the wire.
  EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdUpdate, {16, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0})});
  // The two accepted downloads; the refused one opened no data phase.
  EXPECT_EQ(printer_->DataPhases().size(), 2u);
}

TEST_F(Maintenance, ToneCurvesGoUpAndComeBackAsTheirBytes) {
  Bytes curve(1536);
  // Rises by one every 6 bytes, from 0 to 255 at byte 1535, so a shifted or shortened curve does
  // not compare equal.
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = uint8_t(i / 6);
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_setPrinterToneCurve(2, 0x21, curve.data(), &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  // The length 1536 is 0x0600, sent as 0x00, 0x06, 0, 0. The curve number 0x21 goes out whole.
  EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdUpdate, {4, 0x21, 0, 0, 0, 0, 0x00, 0x06, 0, 0})});
  EXPECT_EQ(Downloaded(), curve);

  WORD values[768] = {};
  EXPECT_EQ(pxrusb_getPrinterToneCurve(1, 0xE3, values, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  // When reading, the curve number is cut down: 0xE3 is sent as 0x03.
  EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdReadToneCurve, {1, 0x03})});
  // The 768 words are compared as 1536 raw bytes, in the order the printer sent them.
  const auto* bytes = reinterpret_cast<const uint8_t*>(values);
  EXPECT_EQ(Bytes(bytes, bytes + sizeof values), sdktest::FakeToneCurve());
}

// A tone-curve stream of `count` bytes announced as `announced`.
std::vector<Bytes> CurveStream(uint16_t announced, const Bytes& data) {
  // The first packet is the accepting reply with the count, low byte first: 1537 is sent as 1, 6.
  // The count is separate from the data, so a stream can announce more than it carries.
  std::vector<Bytes> answer = {Accepted({uint8_t(announced), uint8_t(announced >> 8)})};
  for (Bytes& packet : sdktest::BulkPackets(data, kToneCurveChunk)) answer.push_back(packet);
  return answer;
}

TEST_F(Maintenance, ABadToneCurveStreamFailsAndLeavesNothingInThePipe) {
  // Count and data agree here, but at one byte more than the caller's buffer takes.
  std::vector<Bytes> tooLong = CurveStream(1537, Bytes(1537, 9));
  std::vector<Bytes> lengthByteWrong = CurveStream(1536, Bytes(1536, 9));
  // Entry 0 is the reply, so entry 5 is the fifth data packet. Its second byte no longer fits the
  // data that follows.
  lengthByteWrong[5][1] = 15;
  // Announces 1536 bytes and delivers 16 fewer, so the reader must cope with data that never
  // comes.
  std::vector<Bytes> shortOfItsCount = CurveStream(1536, Bytes(1520, 9));
  for (const auto& stream : {tooLong, lengthByteWrong, shortOfItsCount}) {
    printer_->Script(kCmdReadToneCurve, stream);
    // Eight words more than a curve needs, filled with a pattern, so that a write past the end is
    // noticed and does no damage.
    WORD values[768 + 8];
    std::fill(std::begin(values), std::end(values), 0xABCD);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(pxrusb_getPrinterToneCurve(2, 1, values, &rc), 0);
    EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
    EXPECT_EQ(values[768], 0xABCD);  // nothing past the caller's 1536 bytes
    // The next command gets its own reply.
    EXPECT_EQ(pxrusb_status(&rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
  }
  // A refusal by the printer itself is told apart from a broken stream: it gives
  // SDK_RC_BAD_ARGUMENT, not SDK_RC_COMMUNICATION.
  printer_->Script(kCmdReadToneCurve, {Refused(kReplyClassRefused, {0, 0})});
  WORD values[768];
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_getPrinterToneCurve(2, 0x7F, values, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
}

TEST_F(Maintenance, DiagnosisResultIsAtMost128BytesAndZerosWhenRefused) {
  Bytes result(128);
  for (size_t i = 0; i < result.size(); ++i) result[i] = uint8_t(i + 1);
  printer_->Script(kCmdDiagnosisResult, {Accepted(result)});
  Bytes buffer(200, 0xEE);
  // Goes in as the room in the buffer and comes back as the number of bytes delivered: 200 in, 128
  // out.
  DWORD length = 200;
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_getDiagnostic(buffer.data(), &length, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(length, 128u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 128), result);
  // The byte after the result keeps its fill, although the caller offered more room.
  EXPECT_EQ(buffer[128], 0xEE);

  // While a self-diagnosis runs the printer refuses with its state.
  printer_->Script(kCmdDiagnosisResult, {Refused(kPrinterStatusDiagnosis)});
  // A smaller length this time, so the zeros written on a refusal must stop after 16 bytes.
  length = 16;
  EXPECT_EQ(pxrusb_getDiagnostic(buffer.data(), &length, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_DIAGNOSIS);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), Bytes(16, 0));
  // Left from the first call, where byte 16 was 16 + 1. The zeros did not run past the given
  // length.
  EXPECT_EQ(buffer[16], 17);
  // Drops the packets of the two calls above, so the empty list below speaks for the call without
  // a buffer. That call succeeds and sends nothing.
  NewPackets();
  EXPECT_EQ(pxrusb_getDiagnostic(nullptr, &length, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_TRUE(NewPackets().empty());
}

TEST_F(Maintenance, WithoutASelectedPrinterNothingIsSent) {
  printer_->device().end().Unplug();
  // The SDK may notice the unplugging with a delay, so status is asked until it reports that no
  // printer is selected.
  ASSERT_TRUE(WaitFor([] {
    SdkResultCode rc = 0;
    pxrusb_status(&rc);
    return rc == SDK_RC_NOT_SELECTED;
  }));
  // Drops whatever the polling sent before the actual check.
  NewPackets();
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_blinkLED(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_NOT_SELECTED);
  EXPECT_TRUE(NewPackets().empty());
}

// The printer stops taking data after acknowledging the download: the piece
// write gives up after its 60 s and the call ends with 2600.
TEST_F(Maintenance, APrinterThatStopsTakingDataGives2600) {
  // The update request is still answered, so the failure falls in the data phase and not in the
  // command.
  printer_->StallAfter(kCmdUpdate);
  // 1536 bytes fit into one piece of 4096, so a single write runs into the time limit.
  Bytes curve(1536, 7);
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_setPrinterToneCurve(1, 1, curve.data(), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
}

}  // namespace

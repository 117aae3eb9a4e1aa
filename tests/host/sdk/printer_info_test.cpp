// Printer information tags against the fake printer: the records each get
// builds from the printer's replies, the exact requests each set sends, and
// the failures told by length 0.
#include <cstring>

#include "tests/host/sdk/fake_printer_fixture.h"

namespace {

using sdktest::Accepted;
using sdktest::Bytes;
using sdktest::Packet;
using sdktest::Refused;

// Takes the half-open stretch [from, from + count). Nothing checks the bounds, so the caller must
// keep from + count within bytes.size().
Bytes Range(const Bytes& bytes, size_t from, size_t count) {
  return Bytes(bytes.begin() + long(from), bytes.begin() + long(from + count));
}

// The inner copy runs first and returns the position just past a, which is where the outer copy
// puts b. The result is a new vector, so x = Cat(x, ...) is fine.
Bytes Cat(const Bytes& a, const Bytes& b) {
  Bytes joined(a.size() + b.size());
  std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), joined.begin()));
  return joined;
}

// Get and Set check in each call that the return value agrees with the reported length or result
// code, so the tests need only compare the record or the code.
class PrinterInfo : public sdktest::OnFakePrinter {
 protected:
  // The record of a get into a buffer of `room` bytes; {} when it failed.
  static Bytes Get(DWORD tag, DWORD room = 512) {
    // The 0xEE fill exposes bytes the library counts in the length but never writes: a zero
    // expected in a record must really have been stored.
    Bytes buffer(room, 0xEE);
    DWORD length = room;
    const int result = pxrusb_getPrinterInfo(tag, buffer.data(), &length);
    // Holds in both directions: a failed get must report length 0, and a successful one must not.
    // The resize below then turns a failure into {}.
    EXPECT_EQ(result == 0, length == 0) << "tag " << tag;
    buffer.resize(length);
    return buffer;
  }
  // Takes data by value, since the call wants a writable pointer. rc starts at 0xFFFF so that a
  // code the call never stores is not taken for success.
  static SdkResultCode Set(DWORD tag, Bytes data, int* result = nullptr) {
    DWORD length = DWORD(data.size());
    SdkResultCode rc = 0xFFFF;
    const int r = pxrusb_setPrinterInfo(tag, data.data(), &length, &rc);
    if (result != nullptr) *result = r;
    EXPECT_EQ(r == 1, rc == SDK_RC_OK) << "tag " << tag;
    return rc;
  }
  // A status payload whose byte k is k + 1.
  Bytes CountingStatus() {
    // No two of the bytes the tests pick are equal and none is zero, so a record built from the
    // wrong offset, or padded where it should be copied, fails the comparison.
    Bytes payload(sizeof(SStatusReply));
    for (size_t k = 0; k < payload.size(); ++k) payload[k] = uint8_t(k + 1);
    printer_->EditStatus([&](SStatusReply& s) { std::memcpy(&s, payload.data(), sizeof s); });
    return payload;
  }
};

TEST_F(PrinterInfo, StatusTagsCopyTheirBytesOfTheStatusReply) {
  const Bytes p = CountingStatus();
  const uint8_t dev = device_;
  // The record is reply bytes 28 to 49 in order, with the device number inserted at record offsets
  // 1, 10, 20, 22, 25 and 27. That makes 22 + 6 = 28 bytes, and zeros fill the rest up to 48.
  Bytes printIds = {p[28], dev};
  printIds = Cat(printIds, Range(p, 29, 6));
  printIds = Cat(printIds, {p[35], p[36], dev});
  printIds = Cat(printIds, Range(p, 37, 6));
  printIds = Cat(printIds, {p[43], p[44], p[45], dev, p[46], dev, p[47], p[48], dev, p[49], dev});
  printIds.resize(48, 0);
  // Each of reply bytes 60 to 65 packs four 2-bit fields. The record is grouped by field, not by
  // byte: six lowest fields first, then six of the next. Byte 60 holds 61, binary 00111101, so
  // bits[0] = 1, bits[6] = 3 and bits[12] = 3.
  Bytes bits(18);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 6; ++i) bits[6 * k + i] = (p[60 + i] >> (2 * k)) & 3;
  }
  // The longer record keeps the first 18 bytes and adds the top field of each byte at 18 to 23.
  // Only the last three are 1 here, as reply bytes 63 to 65 hold 64 to 66; zeros follow up to 64.
  Bytes bitsEx = bits;
  for (int i = 0; i < 6; ++i) bitsEx.push_back((p[60 + i] >> 6) & 3);
  bitsEx.resize(64, 0);
  // Reply bytes 26 to 55 are left out, so byte 56 lands at record offset 26. The 30 bytes are then
  // padded to 128.
  Bytes statusEx = Cat(Range(p, 0, 26), Range(p, 56, 4));
  statusEx.resize(128, 0);
  Bytes slits = Range(p, 67, 22);
  slits.resize(32, 0);

  const struct {
    DWORD tag;
    Bytes record;
  } cases[] = {
      {kPINFTAG_STATUS, Range(p, 0, 28)}, {kPINFTAG_STATUSEX, statusEx},
      {kPINFTAG_PRINTIDSTATUS, printIds}, {kPINFTAG_PAGESTATUS, Range(printIds, 0, 18)},
      {kPINFTAG_STATUSBITS, bits},        {kPINFTAG_STATUSBITSEX, bitsEx},
      {kPINFTAG_STATUSBYTE66, {p[66]}},   {kPINFTAG_STATUSBLOCK, slits},
  };
  // The default room of 512 exceeds all these records, so comparing whole vectors also checks the
  // length each get reports.
  for (const auto& c : cases) {
    EXPECT_EQ(Get(c.tag), c.record) << "tag " << c.tag;
    // The status check, then the tag's own Get Status.
    EXPECT_EQ(NewPackets(), (std::vector<Bytes>{Packet(kCmdGetStatus), Packet(kCmdGetStatus)})) << c.tag;
  }
}

// The library is closed before the fake printer it talks to is destroyed, and only then is the
// other model opened. Byte 66 still arrives with its value 67, while the block that starts at byte
// 67 reads as zeros although the fake's status was filled there.
TEST_F(PrinterInfo, TheModel5310sShortStatusLeavesTheSlitterBlockZero) {
  pxrusb_close();
  printer_.reset();
  Open(kUsbProductId5310);
  CountingStatus();
  EXPECT_EQ(Get(kPINFTAG_STATUSBLOCK), Bytes(32, 0));
  EXPECT_EQ(Get(kPINFTAG_STATUSBYTE66), Bytes{67});
}

TEST_F(PrinterInfo, LengthsAndTagsWithoutARecord) {
  DWORD length = 0;
  // A null buffer with length 0 asks for the size and sends nothing, not even the status check.
  // 153 is one count byte plus four component blocks of 38 bytes.
  EXPECT_EQ(pxrusb_getPrinterInfo(kPINFTAG_FWINFO, nullptr, &length), 1);
  EXPECT_EQ(length, 153u);
  EXPECT_TRUE(NewPackets().empty());

  const Bytes p = CountingStatus();
  // A buffer shorter than the 64-byte record is no failure: it receives the first 20 bytes. Offset
  // 6 starts the second group of fields, where byte 60 (61) gives 3.
  Bytes bits = Get(kPINFTAG_STATUSBITSEX, 20);
  ASSERT_EQ(bits.size(), 20u);
  EXPECT_EQ(bits[6], (p[60] >> 2) & 3);

  // 0x10000 + 1000 has the same low 16 bits as 1000 and is just as unknown. An unknown tag sets
  // the length to 0 and leaves the buffer untouched.
  for (DWORD tag : {1u, 1000u, 0x10000u + 1000u}) {
    Bytes buffer(16, 0xEE);
    length = 16;
    EXPECT_EQ(pxrusb_getPrinterInfo(tag, buffer.data(), &length), 0) << tag;
    EXPECT_EQ(length, 0u) << tag;
    EXPECT_EQ(buffer, Bytes(16, 0xEE)) << tag;
  }
  // Only the low 16 bits name the tag.
  EXPECT_EQ(Get(0x10000u + kPINFTAG_STATUSBYTE66), Bytes{p[66]});
}

TEST_F(PrinterInfo, ErrorCodeIsTheHeadsGroupAndDetailUnderAnError) {
  EXPECT_EQ(Get(kPINFTAG_ERRORCODE), (Bytes{0, 0}));
  printer_->SetStatus(kPrinterStatusError, 6, 1);
  EXPECT_EQ(Get(kPINFTAG_ERRORCODE), (Bytes{6, 1}));
  // The same group and detail, 6 and 1, stay set but read as zeros, because the printer's status
  // is no longer the error one.
  printer_->SetStatus(kPrinterStatusCooling, 6, 1);
  EXPECT_EQ(Get(kPINFTAG_ERRORCODE), (Bytes{0, 0}));
}

TEST_F(PrinterInfo, AnUnansweredStatusCheckFailsEveryTag) {
  // The USB id needs no command of its own, so this failure can come only from the status check.
  // The single command in the list shows that the check is not repeated.
  printer_->Script(kCmdGetStatus, {Refused(kReplyClassUnknownCommand, Bytes(kStatusReplySize5360, 0))});
  EXPECT_EQ(Get(kPINFTAG_USBID), Bytes{});
  EXPECT_EQ(NewCommands(), (std::vector<uint16_t>{kCmdGetStatus}));
}

TEST_F(PrinterInfo, RecordsTheLibraryHolds) {
  // The vendor id goes low byte first. The 14 bytes given here are padded with zeros to the fixed
  // 23.
  Bytes usbId = {
      uint8_t(kUsbVendorId), uint8_t(kUsbVendorId >> 8), 3, 0, 'V', 'E', 'L', 'O', 'R', ' ', '5', '3', '1', '0'};
  usbId.resize(23, 0);
  EXPECT_EQ(Get(kPINFTAG_USBID), usbId);
  EXPECT_EQ(Get(kPINFTAG_SERIAL), Bytes({'S', 'N', 'A', '0', '0', '0', '0', '1'}));
  EXPECT_EQ(NewCommands(), (std::vector<uint16_t>{kCmdGetStatus, kCmdGetStatus}));  // status checks only
}

TEST_F(PrinterInfo, RecordsOfOneReply) {
  // Values run from 0x80 to 0xE6, never zero, so the bytes the library blanks stand out: offsets 1
  // to 3, 10 to 13, and 94 to the end.
  Bytes media(103);
  for (size_t i = 0; i < media.size(); ++i) media[i] = uint8_t(0x80 + i);
  Bytes mediaRecord = media;
  for (size_t i : {1, 2, 3, 10, 11, 12, 13}) mediaRecord[i] = 0;
  std::fill(mediaRecord.begin() + 94, mediaRecord.end(), 0);
  Bytes block44(44);
  for (size_t i = 0; i < block44.size(); ++i) block44[i] = uint8_t(i * 3);
  const Bytes block8 = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes serial = {'N', 'O', 'W', '0', '0', '0', '0', '9'};
  // This is 300, low byte first. The tag decides how much of the four-byte value is kept: two
  // bytes for PARAM193, only 0x2C for PARAM62, all four for PARAM200. The number in a tag's name
  // need not be the id sent: PARAM200 asks for 17.
  const Bytes value = {0x2C, 0x01, 0x00, 0x00};
  const struct {
    DWORD tag;
    uint16_t code;
    Bytes payload;  // of the request
    Bytes reply;
    Bytes record;
  } cases[] = {
      {kPINFTAG_MEDIA, kCmdGetMediaInfo, {}, media, mediaRecord},
      {kPINFTAG_BLOCK44, kCmdPrintCounters, {}, block44, block44},
      {kPINFTAG_BLOCK8, kCmdIdentifierRead, {}, block8, block8},
      {kPINFTAG_SERIALNO, kCmdGetSerialNo, {}, serial, serial},
      {kPINFTAG_PARAM193, kCmdGetParameter, {193}, value, {0x2C, 0x01}},
      {kPINFTAG_PARAM62, kCmdGetParameter, {62}, value, {0x2C}},
      {kPINFTAG_PARAM200, kCmdGetParameter, {17}, value, value},
      {kPINFTAG_PARAM214, kCmdGetParameter, {132}, value, value},
      {kPINFTAG_PARAM217, kCmdGetParameter, {20}, value, value},
  };
  for (const auto& c : cases) {
    printer_->Script(c.code, {Accepted(c.reply)});
    EXPECT_EQ(Get(c.tag), c.record) << c.tag;
    EXPECT_EQ(NewPackets(), (std::vector<Bytes>{Packet(kCmdGetStatus), Packet(c.code, c.payload)})) << c.tag;
  }
  // An empty parameter id is refused: the tag fails.
  printer_->Script(kCmdGetParameter, {Refused(kReplyClassRefused, Bytes(4, 0))});
  EXPECT_EQ(Get(kPINFTAG_PARAM194), Bytes{});
}

// Each component number yields different contents, so swapped or repeated blocks show up in the
// joined record. The struct's bytes are taken as they lie in memory; members not set here stay
// zero.
Bytes ProgramInfo(uint8_t component) {
  SProgramInfo info{};
  std::memset(info.acName, 'A' + component, sizeof info.acName);
  info.ucMajor = component;
  info.ucMinor = uint8_t(component * 2);
  info.usHeaderWord = uint16_t(0x1100 + component);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  return Bytes(bytes, bytes + sizeof info);
}

TEST_F(PrinterInfo, EngineInformationIsOneRecordAComponentAndNoneInTheServiceMenu) {
  for (uint8_t c = 1; c <= 4; ++c) printer_->Script(kCmdFirmwareInfo, {Accepted(ProgramInfo(c))});
  // The record opens with the number of components, and the blocks follow in the order requested.
  Bytes engine = {4};
  for (uint8_t c = 1; c <= 4; ++c) engine = Cat(engine, ProgramInfo(c));
  EXPECT_EQ(Get(kPINFTAG_FWINFO), engine);
  std::vector<Bytes> expected = {Packet(kCmdGetStatus)};
  for (uint8_t c = 1; c <= 4; ++c) expected.push_back(Packet(kCmdFirmwareInfo, {c}));
  EXPECT_EQ(NewPackets(), expected);

  for (uint8_t c = 1; c <= 3; ++c) printer_->Script(kCmdFirmwareInfo, {Accepted(ProgramInfo(c))});
  // This tag asks for components 1 to 3 only: 1 + 3 * 38 = 115 bytes, with the leading count
  // lowered to match.
  engine.resize(115);
  engine[0] = 3;
  EXPECT_EQ(Get(kPINFTAG_ENGID), engine);
  // Drops the packets of the get above, so that the next check sees only its own traffic.
  NewPackets();

  // In this state the get fails right after the status check, before any firmware request goes
  // out.
  printer_->SetStatus(kPrinterStatusService);
  EXPECT_EQ(Get(kPINFTAG_ENGID), Bytes{});
  EXPECT_EQ(NewCommands(), (std::vector<uint16_t>{kCmdGetStatus}));
  // A refused component fails the record.
  printer_->SetStatus(kPrinterStatusReady);
  // Component 1 is answered and component 2 refused: what was already read is not returned as a
  // shorter record.
  printer_->Script(kCmdFirmwareInfo, {Accepted(ProgramInfo(1))});
  printer_->Script(kCmdFirmwareInfo, {Refused(kReplyClassRefused, Bytes(38, 0))});
  EXPECT_EQ(Get(kPINFTAG_ENGID), Bytes{});
}

// The held count sits in bytes 0 and 1, low byte first, and is repeated in every reply. The entry
// number colours bytes 3, 4 and 18, so each entry can be told apart.
Bytes ErrorLogReply(uint16_t count, uint8_t entry) {
  Bytes payload(64, 0);
  payload[0] = uint8_t(count);
  payload[1] = uint8_t(count >> 8);
  payload[3] = uint8_t(0x10 + entry);
  payload[4] = uint8_t(0x20 + entry);
  payload[18] = entry;
  payload[21] = 0xA0;
  return payload;
}

TEST_F(PrinterInfo, ErrorLogHoldsTheTenNewestEntriesAtMost) {
  for (const uint16_t held : {uint16_t{12}, uint16_t{3}, uint16_t{0}}) {
    SCOPED_TRACE(held);
    const uint32_t entries = held < 10 ? held : 10;
    // The size is fixed at 1 + 10 * 6 bytes, and the first byte is 10 however many entries are
    // held. Unused slots stay zero.
    Bytes record(61, 0);
    record[0] = 10;
    std::vector<Bytes> requests = {Packet(kCmdGetStatus)};
    // The count is learned only from a reply, so entry 0 is requested even from an empty log. Held
    // 12 gives ten requests, 3 gives three, and 0 gives one whose entry is then ignored.
    for (uint8_t e = 0; e < std::max<uint32_t>(entries, 1); ++e) {
      printer_->Script(kCmdGetErrorLog, {Accepted(ErrorLogReply(held, e))});
      requests.push_back(Packet(kCmdGetErrorLog, {e, 0}));
      if (e >= entries) continue;
      const Bytes entry = {uint8_t(0x10 + e), uint8_t(0x20 + e), e, 0, 0, 0xA0};
      std::copy(entry.begin(), entry.end(), record.begin() + 1 + 6 * e);
    }
    EXPECT_EQ(Get(kPINFTAG_ERRLOG), record);
    EXPECT_EQ(NewPackets(), requests);
  }
  // A failed exchange on the way fails the record.
  printer_->Script(kCmdGetErrorLog, {Accepted(ErrorLogReply(5, 0))});
  printer_->Script(kCmdGetErrorLog, {Accepted(ErrorLogReply(5, 1))});
  printer_->Script(kCmdGetErrorLog, {Refused(kReplyClassNoAnswer, Bytes(64, 0))});
  EXPECT_EQ(Get(kPINFTAG_ERRLOG), Bytes{});
}

// A service answer: count, echo, result, data.
Bytes ServiceAnswer(uint8_t sub, uint8_t result, const Bytes& data) {
  // The count covers the echo and the result as well as the data, hence the 2. It must fit in one
  // byte, which limits data to 253 bytes.
  return Accepted(Cat({uint8_t(2 + data.size()), sub, result}, data));
}

TEST_F(PrinterInfo, ServiceRecordsComeFromUniversalCommands) {
  Bytes counters(40);
  for (size_t i = 0; i < counters.size(); ++i) counters[i] = uint8_t(i + 1);
  Bytes log(242);
  for (size_t i = 0; i < log.size(); ++i) log[i] = uint8_t(i * 5);
  printer_->Script(kCmdUniversal, {ServiceAnswer(64, 0, counters)});
  EXPECT_EQ(Get(kPINFTAG_SVCCOUNTERS), counters);
  printer_->Script(kCmdUniversal, {ServiceAnswer(66, 0, log)});
  EXPECT_EQ(Get(kPINFTAG_SVCLOG), log);
  Bytes timing;
  // The timing record takes five requests. Each answer starts its data with the block number,
  // which the record leaves out, so 5 * 64 = 320 bytes remain.
  for (uint8_t b = 1; b <= 5; ++b) {
    const Bytes block(64, uint8_t(b * 11));
    printer_->Script(kCmdUniversal, {ServiceAnswer(70, 0, Cat({b}, block))});
    timing = Cat(timing, block);
  }
  EXPECT_EQ(Get(kPINFTAG_SVCTIMING), timing);
  EXPECT_EQ(NewPackets(), (std::vector<Bytes>{Packet(kCmdGetStatus), Packet(kCmdUniversal, {1, 64}),
                                              Packet(kCmdGetStatus), Packet(kCmdUniversal, {1, 66}),
                                              Packet(kCmdGetStatus), Packet(kCmdUniversal, {2, 70, 1}),
                                              Packet(kCmdUniversal, {2, 70, 2}), Packet(kCmdUniversal, {2, 70, 3}),
                                              Packet(kCmdUniversal, {2, 70, 4}), Packet(kCmdUniversal, {2, 70, 5})}));
  // Refused in the printer's state: the record fails.
  printer_->Script(kCmdUniversal, {ServiceAnswer(64, 1, {})});
  EXPECT_EQ(Get(kPINFTAG_SVCCOUNTERS), Bytes{});
}

TEST_F(PrinterInfo, DiagnosisTagTakesTheColourSensorResults) {
  Bytes result(128);
  // Each byte holds its own offset, so the expected record reads as a list of source offsets: five
  // triples, each 12 apart, starting at 50 to 54.
  for (size_t i = 0; i < result.size(); ++i) result[i] = uint8_t(i);
  printer_->Script(kCmdDiagnosisResult, {Accepted(result)});
  EXPECT_EQ(Get(kPINFTAG_DIAG), (Bytes{50, 62, 74, 51, 63, 75, 52, 64, 76, 53, 65, 77, 54, 66, 78}));
  EXPECT_EQ(NewCommands(), (std::vector<uint16_t>{kCmdGetStatus, kCmdDiagnosisResult}));
}

TEST_F(PrinterInfo, SetsSendExactlyTheirCommand) {
  const Bytes serial = {'S', 'N', '1', '2', '3', '4', '5', '6'};
  const struct {
    DWORD tag;
    Bytes data;
    Bytes packet;
  } cases[] = {
      {kPINFTAG_SERIAL, serial, Packet(kCmdSerialNoWrite, serial)},
      {kPINFTAG_BLOCK8, serial, Packet(kCmdIdentifierWrite, serial)},
      {kPINFTAG_PARAM192, {7}, Packet(kCmdSetParameter, {192, 7, 0, 0, 0})},
      {kPINFTAG_PARAM62, {2}, Packet(kCmdSetParameter, {62, 2, 0, 0, 0})},
      {kPINFTAG_PARAM193, {0x2C, 0x01}, Packet(kCmdSetParameter, {193, 0x2C, 0x01, 0, 0})},
      {kPINFTAG_PARAM197, {0xFF, 0xFF}, Packet(kCmdSetParameter, {197, 0xFF, 0xFF, 0, 0})},
      {kPINFTAG_PARAM246_CLEAR, {}, Packet(kCmdSetParameter, {246, 0, 0, 0, 0})},
      {kPINFTAG_PARAM204, {9}, Packet(kCmdSetParameter, {129, 9, 0, 0, 0})},
      {kPINFTAG_PARAM207, {0xFE, 0xFF}, Packet(kCmdSetParameter, {145, 0xFE, 0xFF, 0, 0})},
      {kPINFTAG_PARAM214, {1, 2, 3, 4}, Packet(kCmdSetParameter, {132, 1, 2, 3, 4})},
      {kPINFTAG_OPERATION_BUTTON, {1, 0}, Packet(kCmdOperationButton, {1})},
  };
  // Unlike a get, a set sends no status check first, so one packet is all that may appear.
  // Parameter values are widened to four bytes with zeros and no sign extension: FF FF becomes FF
  // FF 00 00.
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.tag, c.data), SDK_RC_OK) << c.tag;
    EXPECT_EQ(NewPackets(), std::vector<Bytes>{c.packet}) << c.tag;
  }
  // Refused arguments send nothing.
  const struct {
    DWORD tag;
    Bytes data;
  } refused[] = {
      {kPINFTAG_SERIAL, Bytes(7, '1')},    {kPINFTAG_BLOCK8, Bytes(9, 1)},
      {kPINFTAG_OPERATION_BUTTON, {2, 0}}, {302, {0}},
      {kPINFTAG_MEDIA, Bytes(9, 0)},       {1, {0}},
  };
  // Covers data one byte short or long, a button value of 2, a tag that can be read but not set,
  // and unknown tags.
  for (const auto& c : refused) {
    EXPECT_EQ(Set(c.tag, c.data), SDK_RC_BAD_ARGUMENT) << c.tag;
    EXPECT_TRUE(NewPackets().empty()) << c.tag;
  }
  // The printer's refusal of a value.
  printer_->Script(kCmdSetParameter, {Refused(kReplyClassRefused)});
  // The caller gets the same code as for an argument the library turns down itself, though here
  // the command was sent.
  EXPECT_EQ(Set(kPINFTAG_PARAM193, {0xFF, 0xFF}), SDK_RC_BAD_ARGUMENT);
}

// The last data byte selects the command: with the confirmation value, 65 becomes 68 and 67
// becomes 69. The counters request keeps its 5, while the log request drops 1 and 4 and shrinks to
// {1, 69}.
TEST_F(PrinterInfo, ServiceSetsClearWithTheConfirmationAndReportTheResultByte) {
  const uint8_t confirm = PXRUSB_SERVICE_CLEAR_CONFIRM;
  const struct {
    DWORD tag;
    Bytes data;
    Bytes request;
  } cases[] = {
      {kPINFTAG_SVCCOUNTERS, {5, 0}, {2, 65, 5}},
      {kPINFTAG_SVCCOUNTERS, {5, confirm}, {2, 68, 5}},
      {kPINFTAG_SVCLOG, {1, 4, 0}, {3, 67, 1, 4}},
      {kPINFTAG_SVCLOG, {1, 4, confirm}, {1, 69}},
  };
  for (const auto& c : cases) {
    for (const auto& [result, rc] :
         {std::pair{0, SDK_RC_OK}, std::pair{1, SDK_RC_BUSY}, std::pair{2, SDK_RC_BAD_ARGUMENT}}) {
      // An answer must be queued for every pass, and it echoes the subcommand, which is the second
      // byte of the request after the count.
      printer_->Script(kCmdUniversal, {ServiceAnswer(c.request[1], uint8_t(result), {})});
      EXPECT_EQ(Set(c.tag, c.data), rc) << c.tag << "/" << result;
      EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdUniversal, c.request)}) << c.tag;
    }
  }
}

TEST_F(PrinterInfo, NoPrinterNoRecord) {
  printer_->device().end().Unplug();
  // The library may notice the unplugging only after a delay, so the test polls until the status
  // reports that no printer is selected.
  ASSERT_TRUE(sdktest::WaitFor([] {
    SdkResultCode rc = 0;
    pxrusb_status(&rc);
    return rc == SDK_RC_NOT_SELECTED;
  }));
  Bytes buffer(8, 0xEE);
  DWORD length = 8;
  // Called directly because Get insists on length 0 after a failure, and here the length keeps its
  // old value.
  EXPECT_EQ(pxrusb_getPrinterInfo(kPINFTAG_USBID, buffer.data(), &length), 0);
  EXPECT_EQ(length, 8u);  // the lock was not taken: the length stays
  EXPECT_EQ(Set(kPINFTAG_PARAM62, {1}), SDK_RC_NOT_SELECTED);
}

}  // namespace

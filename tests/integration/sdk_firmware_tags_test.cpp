// Printer information tags that the printer's application answers
// (engine information, parameters, the error log, counters, the identifier
// block) and the sets that write them, against the booted firmware of this
// test's model in this process.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "firmware/app/event_states.h"
#include "firmware/base/model.h"
#include "firmware/mechanism/rftag_mng.h"
#include "host/sdk/VB5310upgrade.h"
#include "platform/board/flash_image.h"
#include "platform/board/rfid_reader.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/host_on_firmware.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kPrintWidth = 1844;  // dots across the 6-inch paper

class SdkTagsOnFirmware : public hosttest::SdkOnBootedPrinter {
 protected:
  // A set by tag: result and code.
  static int Set(DWORD tag, Bytes data, SdkResultCode* rc) {
    DWORD length = DWORD(data.size());
    *rc = 0xFFFF;
    return pxrusb_setPrinterInfo(tag, data.empty() ? nullptr : data.data(), &length, rc);
  }
  static Bytes Le(uint32_t value, size_t width) {
    Bytes bytes(width);
    for (size_t i = 0; i < width; ++i) bytes[i] = uint8_t(value >> (8 * i));
    return bytes;
  }
  static uint32_t Parameter(uint8_t id) {
    DWORD value = 0xDEADBEEF;
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(pxrusb_getParameter(id, &value, &rc), 1) << int(id);
    EXPECT_EQ(rc, SDK_RC_OK);
    return value;
  }
  static Bytes Payload(const Bytes& reply) {
    if (reply.size() < sizeof(SHostReplyHeader)) return {};
    return Bytes(reply.begin() + sizeof(SHostReplyHeader), reply.end());
  }
  // The operator opens the cover, does what is asked with it open and
  // closes it again three seconds later: the printer sets its ribbon up
  // anew.
  template <class F>
  static void CycleCover(F while_open) {
    Paused([&while_open](board::Board& b) {
      b.mechanics().OpenCover();
      while_open(b);
      EXPECT_TRUE(printer_->RunFor(3 * vcpu::kSecond));
      b.mechanics().CloseCover();
      return 0;
    });
  }
  // Waits for the status; the codes seen on the way, for a failure.
  static std::set<SdkResultCode> AwaitStatus(SdkResultCode code, bool* seen) {
    std::set<SdkResultCode> codes;
    *seen = hosttest::PollUntil(
        [code, &codes] {
          const SdkResultCode now = hosttest::StatusCode();
          codes.insert(now);
          return now == code;
        },
        std::chrono::seconds(120));
    return codes;
  }
};

// Each component's record as the printer's Firmware Information gives it.
TEST_F(SdkTagsOnFirmware, EngineInformationHoldsEachComponentsProgramRecord) {
  for (const DWORD tag : {DWORD{kPINFTAG_ENGID}, DWORD{kPINFTAG_FWINFO}}) {
    SCOPED_TRACE(tag);
    const uint8_t count = tag == kPINFTAG_ENGID ? 3 : 4;
    const Bytes record = Get(tag);
    ASSERT_EQ(record.size(), 1 + count * sizeof(SProgramInfo));
    EXPECT_EQ(record[0], count);
    for (uint8_t component = 1; component <= count; ++component) {
      const Bytes info = Payload(Exchange(kCmdFirmwareInfo, {component}));
      ASSERT_EQ(info.size(), sizeof(SProgramInfo));
      const auto at = record.begin() + 1 + (component - 1) * long(sizeof(SProgramInfo));
      EXPECT_EQ(Bytes(at, at + long(sizeof(SProgramInfo))), info) << int(component);
    }
    SProgramInfo main = {};
    std::memcpy(&main, record.data() + 1 + sizeof(SProgramInfo), sizeof main);
    EXPECT_EQ(main.ucMajor << 8 | main.ucMinor, board::flash_image::FactoryMainVersion(fwtest::BuildModel()));
  }
}

// A program's record as its header in flash gives it: name, type and date as
// they stand, the versions from the two hexadecimal digits at bytes 26 and
// 28 (the table data: the bytes there), the header word at byte 42.
Bytes ProgramRecord(const Bytes& header, bool table) {
  const auto version = [&header, table](size_t at) {
    return table
               ? header[at]
               : uint8_t(std::stoi(std::string(header.begin() + long(at), header.begin() + long(at) + 2), nullptr, 16));
  };
  Bytes record(header.begin() + 2, header.begin() + 26);
  record.insert(record.end(), header.begin() + 32, header.begin() + 42);
  record.push_back(version(26));
  record.push_back(version(28));
  record.insert(record.end(), header.begin() + 42, header.begin() + 44);
  return record;
}

// Tag 3 holds the boot program's, the main program's and the table data's
// records as the images in the printer's flash give them. While the printer
// shows 0x35 (here it blinks its LED) the tag is refused.
TEST_F(SdkTagsOnFirmware, EngineIdIsTheFlashImagesProgramRecords) {
  namespace fi = board::flash_image;
  const Bytes expected = Paused([](board::Board& b) {
    Bytes records = {3};
    for (const auto& [address, table] :
         {std::pair{fi::kBootAddress, false}, std::pair{fi::kMainAddress, false}, std::pair{fi::kTableAddress, true}}) {
      const Bytes record = ProgramRecord(b.spi_flash().Contents(address, fi::kHeaderSize), table);
      records.insert(records.end(), record.begin(), record.end());
    }
    return records;
  });
  ASSERT_EQ(expected.size(), 1 + 3 * sizeof(SProgramInfo));
  EXPECT_EQ(Get(kPINFTAG_ENGID), expected);

  // Paced to the wall clock, so that the blink outlasts the exchanges.
  delete run_;
  run_ = new fwtest::BackgroundRun(*printer_, 1);
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_blinkLED(&rc), 1);
  ASSERT_TRUE(hosttest::PollUntil([] { return hosttest::StatusCode() == SDK_RC_SERVICE; }, std::chrono::seconds(5)));
  EXPECT_EQ(Get(kPINFTAG_ENGID), Bytes{});
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_SERVICE);
  delete run_;
  run_ = new fwtest::BackgroundRun(*printer_, kSpeed);
  EXPECT_TRUE(AwaitReady());
  EXPECT_EQ(Get(kPINFTAG_ENGID), expected);
}

// The media the printer holds: its 6-inch size list and the ribbon's tag.
TEST_F(SdkTagsOnFirmware, MediaInformationIsThePaperSizesAndTheRibbonTag) {
  const Bytes record = Get(kPINFTAG_MEDIA);
  ASSERT_EQ(record.size(), sizeof(SMediaInfoReply));
  SMediaInfoReply media = {};
  std::memcpy(&media, record.data(), sizeof media);
  EXPECT_EQ(media.ucWidthClass, 4);
  EXPECT_EQ(uint16_t{media.usLargestWidth}, 1844);
  EXPECT_GE(uint16_t{media.usLargestLength}, uint16_t{media.usLargestLengthOneBank});
  EXPECT_GE(uint16_t{media.usLargestLengthOneBank}, 2434);
  EXPECT_EQ(uint32_t{media.ulTagBlock2}, printer_->board().rfid().Tag().Word(kRftagBlockType));
  EXPECT_EQ(uint32_t{media.ulRibbonRemaining}, g_cRftagMng.getRemaining());
  EXPECT_GT(uint32_t{media.ulRibbonRemaining}, 0u);
  uint8_t uid[8] = {};
  g_cRftagMng.getUID(uid);
  EXPECT_EQ(Bytes(media.aucTagUid, media.aucTagUid + 8), Bytes(uid, uid + 8));
  EXPECT_NE(Bytes(uid, uid + 8), Bytes(8, 0)) << "the ribbon's tag was read";
}

// A parameter tag: the parameter it reads and writes, the record and data
// widths, a value to set (none: the tag has no set), and whether the model's
// printer has the parameter.
struct ParameterTag {
  DWORD tag;
  uint8_t id;
  size_t getWidth;
  size_t setWidth;  // 0: no set
  uint32_t value;
  bool on5360, on5310;
};

void PrintTo(const ParameterTag& t, std::ostream* os) { *os << "tag " << t.tag << " parameter " << int(t.id); }

const ParameterTag kParameterTags[] = {
    {kPINFTAG_PARAM192, 192, 1, 1, 7, true, true},     // "Wait Combo"
    {kPINFTAG_PARAM62, 62, 1, 1, 2, true, true},       // "Driver Mode"
    {kPINFTAG_PARAM193, 193, 2, 2, 300, true, true},   // "Minutes:"
    {kPINFTAG_PARAM194, 194, 1, 1, 1, true, false},    // "Error:"
    {kPINFTAG_PARAM195, 195, 2, 2, 400, true, false},  // "Threshold:"
    {kPINFTAG_PARAM196, 196, 1, 1, 1, true, false},    // "PanoErrFlag:"
    {kPINFTAG_PARAM197, 197, 2, 2, 61, true, true},    // "FirstPU"
    {kPINFTAG_PARAM200, 17, 4, 0, 0, true, true},      // "Position"
    {kPINFTAG_PARAM201, 65, 4, 2, 1, false, false},
    {kPINFTAG_PARAM202, 66, 4, 2, 1, false, false},
    {kPINFTAG_PARAM203, 67, 4, 2, 1, false, false},
    {kPINFTAG_PARAM204, 129, 4, 1, 1, false, false},
    {kPINFTAG_PARAM205, 130, 4, 1, 1, false, false},
    {kPINFTAG_PARAM206, 131, 4, 1, 1, false, false},
    {kPINFTAG_PARAM207, 145, 4, 2, 5, true, true},  // "Top"
    {kPINFTAG_PARAM208, 146, 4, 2, 6, true, true},  // "Sensor"
    {kPINFTAG_PARAM209, 147, 4, 2, 7, true, true},  // "Side"
    {kPINFTAG_PARAM210, 241, 4, 4, 1, false, false},
    {kPINFTAG_PARAM211, 242, 4, 4, 3, true, false},      // counter "L-Slit"
    {kPINFTAG_PARAM212, 243, 4, 4, 4, true, false},      // counter "R-Slit"
    {kPINFTAG_PARAM213, 244, 4, 4, 70000, true, false},  // counter "L-Move"
    {kPINFTAG_PARAM214, 132, 4, 4, 1, false, false},
    {kPINFTAG_PARAM215, 18, 4, 0, 0, true, false},  // "SlitterIn"
    {kPINFTAG_PARAM216, 19, 4, 0, 0, true, false},  // "SlitterOut"
    {kPINFTAG_PARAM217, 20, 4, 0, 0, false, false},
};

class SdkParameterTagsOnFirmware : public SdkTagsOnFirmware, public ::testing::WithParamInterface<ParameterTag> {};

// Get gives the parameter's value in the record's width; set writes it and
// the printer keeps it; a parameter the printer lacks fails both ways.
TEST_P(SdkParameterTagsOnFirmware, GetAndSetGoThroughTheParameter) {
  const ParameterTag t = GetParam();
  const bool present = kModel5310 ? t.on5310 : t.on5360;
  SdkResultCode rc = 0xFFFF;
  if (!present) {
    EXPECT_EQ(Get(t.tag), Bytes{});
    if (t.setWidth != 0) {
      EXPECT_EQ(Set(t.tag, Le(t.value, t.setWidth), &rc), 0);
      EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
    }
    return;
  }
  const uint32_t before = Parameter(t.id);
  EXPECT_EQ(Get(t.tag), Le(before, t.getWidth));
  if (t.setWidth == 0) {
    EXPECT_EQ(Set(t.tag, Le(t.value, 4), &rc), 0);
    EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
    return;
  }
  ASSERT_NE(before, t.value);
  EXPECT_EQ(Set(t.tag, Le(t.value, t.setWidth), &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(Parameter(t.id), t.value);
  EXPECT_EQ(Get(t.tag), Le(t.value, t.getWidth));
  EXPECT_EQ(Set(t.tag, Le(before, t.setWidth), &rc), 1);
  EXPECT_EQ(Parameter(t.id), before);
}

INSTANTIATE_TEST_SUITE_P(Tags, SdkParameterTagsOnFirmware, ::testing::ValuesIn(kParameterTags),
                         [](const ::testing::TestParamInfo<ParameterTag>& info) {
                           return "Tag" + std::to_string(info.param.tag);
                         });

// A value outside the parameter's range is refused and changes nothing.
TEST_F(SdkTagsOnFirmware, ValuesOutOfRangeAreRefused) {
  struct Case {
    DWORD tag;
    uint8_t id;
    Bytes data;
  };
  const Case cases[] = {
      {kPINFTAG_PARAM192, 192, {101}},
      {kPINFTAG_PARAM193, 193, Le(721, 2)},
      {kPINFTAG_PARAM62, 62, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const uint32_t before = Parameter(c.id);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(Set(c.tag, c.data, &rc), 0);
    EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
    EXPECT_EQ(Parameter(c.id), before);
  }
}

// Tag 78 clears the counter "Integer:", which only the model 5360 has. With
// the full check on ("Error:" 1), a tray that the ribbon set-up found full
// refuses prints; the clear empties it, and the next print goes through.
TEST_F(SdkTagsOnFirmware, ClearTagEmptiesTheTrimTray) {
  SdkResultCode rc = 0xFFFF;
  if (kModel5310) {
    EXPECT_EQ(Set(kPINFTAG_PARAM246_CLEAR, {}, &rc), 0);
    EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
    return;
  }
  ASSERT_EQ(pxrusb_setParameter(194, 1, &rc), 1);  // "Error:"
  ASSERT_EQ(pxrusb_setParameter(195, 5, &rc), 1);  // "Threshold:"
  ASSERT_EQ(pxrusb_setParameter(246, 12, &rc), 1);
  ASSERT_EQ(Parameter(246), 12u);
  CycleCover([](board::Board&) {});
  // The library's status takes a full tray as ready; the printer's own
  // status tells it.
  const auto printerStatus = [](uint8_t status, uint8_t group, uint8_t detail) {
    return [=] {
      const Bytes reply = Exchange(kCmdGetStatus);
      return reply.size() > 7 && reply[7] == status && reply[2] == group && reply[3] == detail;
    };
  };
  const auto trayFull = printerStatus(kPrinterStatusError, 6, 12);
  EXPECT_TRUE(hosttest::PollUntil(trayFull, std::chrono::seconds(120)));
  WORD printId = 0;
  EXPECT_EQ(pxrusb_startpage(&printId, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_TRIM_TRAY_FULL);

  EXPECT_EQ(Set(kPINFTAG_PARAM246_CLEAR, {}, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_TRUE(hosttest::PollUntil(printerStatus(kPrinterStatusReady, 0, 0), std::chrono::seconds(120)));
  EXPECT_EQ(Parameter(246), 0u);
  const uint16_t lines = 1240;
  uint8_t size[10] = {0, uint8_t(kPrintWidth), kPrintWidth >> 8, uint8_t(lines), lines >> 8};
  DWORD length = sizeof size;
  ASSERT_EQ(pxrusb_setPrinterInfo(kPINFTAG_MEDIA, size, &length, &rc), 1) << rc;
  ASSERT_EQ(pxrusb_imageformat(3, 3, 8, kPrintWidth, lines, 0, 0, &rc), 1) << rc;
  EXPECT_EQ(pxrusb_startpage(&printId, &rc), 1) << rc;
  // Nothing written: the printer refuses the page and frees its bank.
  EXPECT_EQ(pxrusb_endpage(&rc), 0);
  ASSERT_EQ(pxrusb_setParameter(194, 0, &rc), 1);
  ASSERT_EQ(pxrusb_setParameter(195, 375, &rc), 1);
  EXPECT_TRUE(hosttest::PollUntil(printerStatus(kPrinterStatusReady, 0, 0), std::chrono::seconds(60)));
}

// A ribbon whose tag names a type the printer does not know, or more
// prints than its type holds, is a wrong ribbon: the printer stands in its
// incorrect-media state and the host reads 2308 until a good tag is back.
TEST_F(SdkTagsOnFirmware, WrongRibbonReadsAsAWrongRibbon) {
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t prints;
  };
  const Case cases[] = {
      {"unknown type code", 0x06080001, 0},
      {"more prints than its type holds", 0, 751},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const board::RfTag good = Paused([](board::Board& b) { return b.rfid().Tag(); });
    board::RfTag wrong = good;
    if (c.type != 0) wrong.SetWord(2, c.type);
    for (uint32_t block = 3; c.prints != 0 && block <= 5; ++block) wrong.SetWord(block, c.prints);
    CycleCover([&wrong](board::Board& b) { b.rfid().InsertTag(wrong); });
    bool wrongRibbon = false;
    const std::set<SdkResultCode> codes = AwaitStatus(SDK_RC_WRONG_RIBBON, &wrongRibbon);
    EXPECT_TRUE(wrongRibbon) << ::testing::PrintToString(codes);
    EXPECT_TRUE(Paused([](board::Board&) { return g_pCurrentState == &g_cEventMngMediaIncorr; }));
    EXPECT_EQ(hosttest::StatusCode(), SDK_RC_WRONG_RIBBON);
    CycleCover([&good](board::Board& b) { b.rfid().InsertTag(good); });
    EXPECT_TRUE(AwaitReady(120));
  }
}

TEST_F(SdkTagsOnFirmware, CountersAreThePrintersCounterRecord) {
  const Bytes counters = Payload(Exchange(kCmdPrintCounters));
  ASSERT_EQ(counters.size(), sizeof(SPrintCounterReply));
  EXPECT_EQ(Get(kPINFTAG_BLOCK44), Bytes(counters.begin(), counters.begin() + 44));
}

// The identifier block and the serial number: written by their sets, read
// back by their gets; a wrong length sends nothing.
TEST_F(SdkTagsOnFirmware, IdentifierAndSerialNumberSets) {
  struct Case {
    DWORD setTag, getTag;
    Bytes value;
  };
  const Case cases[] = {
      {kPINFTAG_BLOCK8, kPINFTAG_BLOCK8, {'I', 'D', '-', '4', '2', 0, 1, 2}},
      {kPINFTAG_SERIAL, kPINFTAG_SERIALNO, {'A', '1', '2', '3', '4', '5', '6', '7'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setTag);
    const Bytes before = Get(c.getTag);
    ASSERT_EQ(before.size(), 8u);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(Set(c.setTag, Bytes(c.value.begin(), c.value.begin() + 7), &rc), 0);
    EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
    EXPECT_EQ(Get(c.getTag), before);
    EXPECT_EQ(Set(c.setTag, c.value, &rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
    EXPECT_EQ(Get(c.getTag), c.value);
    EXPECT_EQ(Set(c.setTag, before, &rc), 1);
    EXPECT_EQ(Get(c.getTag), before);
  }
  // The serial the library read when it found the printer stays as it was.
  EXPECT_EQ(Get(kPINFTAG_SERIAL), Bytes(8, '0'));
}

// Tags 91, 92 and 93 are the data of service sub-commands 64 (counters), 66
// (log) and 70 (the five timing blocks). Set 91 sets a service counter from
// the first maintenance counter, or clears it with the confirmation value;
// set 92 adds a log entry, or clears the log with it. An argument the
// printer refuses gives 1006.
TEST_F(SdkTagsOnFirmware, ServiceTagsAndTheirSets) {
  const auto data = [](const Bytes& reply, size_t from) {
    return reply.size() > from ? Bytes(reply.begin() + long(from), reply.end()) : Bytes{};
  };
  const auto u16 = [](const Bytes& bytes, size_t at) {
    return bytes.size() > at + 1 ? bytes[at] | bytes[at + 1] << 8 : -1;
  };
  const Bytes counters = Universal({1, 64});
  ASSERT_EQ(counters.size(), 43u);
  EXPECT_EQ(Get(kPINFTAG_SVCCOUNTERS), data(counters, 3));
  const Bytes log = Universal({1, 66});
  ASSERT_EQ(log.size(), 245u);
  EXPECT_EQ(Get(kPINFTAG_SVCLOG), data(log, 3));
  Bytes timing;
  for (uint8_t block = 1; block <= 5; ++block) {
    const Bytes reply = Universal({2, 70, block});
    ASSERT_EQ(reply.size(), 68u) << int(block);
    EXPECT_EQ(reply[3], block);
    timing.insert(timing.end(), reply.begin() + 4, reply.end());
  }
  EXPECT_EQ(Get(kPINFTAG_SVCTIMING), timing);

  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(Set(kPINFTAG_SVCCOUNTERS, {3, 0}, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_GE(u16(Get(kPINFTAG_SVCCOUNTERS), 4), 1);
  EXPECT_EQ(Set(kPINFTAG_SVCCOUNTERS, {3, PXRUSB_SERVICE_CLEAR_CONFIRM}, &rc), 1);
  EXPECT_EQ(u16(Get(kPINFTAG_SVCCOUNTERS), 4), 0);
  EXPECT_EQ(Set(kPINFTAG_SVCCOUNTERS, {21, 0}, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);

  const int entries = u16(Get(kPINFTAG_SVCLOG), 0);
  ASSERT_GE(entries, 0);
  ASSERT_LT(entries, 80);
  EXPECT_EQ(Set(kPINFTAG_SVCLOG, {7, 0, 0}, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  const Bytes grown = Get(kPINFTAG_SVCLOG);
  EXPECT_EQ(u16(grown, 0), entries + 1);
  EXPECT_EQ(grown.at(2 + 3 * size_t(entries)), 7);
  EXPECT_GE(u16(grown, 3 + 3 * size_t(entries)), 1);
  EXPECT_EQ(Set(kPINFTAG_SVCLOG, {7, 10, 0}, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(Set(kPINFTAG_SVCLOG, {0, 0, PXRUSB_SERVICE_CLEAR_CONFIRM}, &rc), 1);
  EXPECT_EQ(Get(kPINFTAG_SVCLOG), Bytes(242, 0));
}

// The printer's application does not answer the operation button: its USB
// task gives up after 10 s and the set fails as a communication failure.
TEST_F(SdkTagsOnFirmware, OperationButtonSets) {
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(Set(kPINFTAG_OPERATION_BUTTON, Le(2, 2), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(Set(302, Le(1, 2), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(Set(kPINFTAG_OPERATION_BUTTON, Le(1, 2), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_OK);
}

}  // namespace

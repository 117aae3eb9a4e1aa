// A photo printed end to end through the SDK's exports, as an application
// prints: the print size, the image format, start-page, the image written,
// end-page, with the neutral image pipeline, against the firmware booted in
// this process. The printer runs unpaced; the cable holds it to the wall
// clock only while it waits on the host. What the head burnt is the image
// through the tone tables of the block the printer sent at page start. A
// page the printer holds while its head cools reads as printing. A page
// cancelled at each moment of its print reads the copies it printed. A paper
// roll printed to its end. On the 5360, slit jobs one after another while
// the application waits without asking, and a jam of a blade cleared with a
// reset.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/status_items.h"
#include "firmware/print/image_proc_param.h"
#include "firmware/print/page_buffer_mng.h"
#include "host/sdk/VB5310upgrade.h"
#include "platform/board/head_thermal.h"
#include "platform/board/mechanics.h"
#include "platform/board/usb0.h"
#include "platform/cpu/bus.h"
#include "platform/harness/person.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/host_on_firmware.h"
#include "tests/integration/print_check.h"

namespace {

using hosttest::PollUntil;
using hosttest::PrinterStatusCode;
using hosttest::PrintIdState;
using printcheck::Bytes;
using printcheck::kWidth;

constexpr uint16_t kHalfLines = 1240;  // a 6x4, and each half of a two-up
constexpr uint16_t kTwoUpGapLines = 12;
constexpr uint8_t kLayoutTwoUp = 2;

// The counters of the status reply as an application reads them: tag 4 is
// the payload up to the page buffers, tag 74 the 5360's slitter counts from
// payload byte 67 (zeros on the 5310).
SStatusReply StatusCounters() {
  constexpr size_t kCountersBytes = offsetof(SStatusReply, sBank0);
  constexpr size_t kSlitterBytes = offsetof(SStatusReply, aucReserved89) - offsetof(SStatusReply, ulLeftSlit);
  SStatusReply reply = {};
  uint8_t record[32] = {};
  DWORD length = sizeof record;
  EXPECT_EQ(pxrusb_getPrinterInfo(kPINFTAG_STATUS, record, &length), 1);
  EXPECT_EQ(length, kCountersBytes);
  std::memcpy(&reply, record, kCountersBytes);
  length = sizeof record;
  EXPECT_EQ(pxrusb_getPrinterInfo(kPINFTAG_STATUSBLOCK, record, &length), 1);
  std::memcpy(reinterpret_cast<uint8_t*>(&reply) + offsetof(SStatusReply, ulLeftSlit), record, kSlitterBytes);
  return reply;
}

// What an application sets for a page: the slit positions (0: none), the
// page's height (two-up: of each half) and its layout.
struct PageSetting {
  uint16_t slitA, slitB;
  uint16_t height;
  uint8_t layout;
};

class SdkPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = hosttest::BootPublishedPrinter(bus_);
    ASSERT_NE(printer_, nullptr);
    recorder_ = std::make_unique<printcheck::StatusRecorder>(printer_->board().cpu());
    Resume();
    SdkResultCode rc = 0xFFFF;
    ASSERT_EQ(pxrusb_open(&rc), 1) << rc;
    opened_ = true;
    BYTE list[PXRUSB_MAX_PRINTERS];
    ASSERT_EQ(pxrusb_listupPrinter(list), 1);
    device_ = list[0];
    ASSERT_EQ(pxrusb_selectPrinter(device_, &rc), device_) << rc;
    ASSERT_TRUE(PollUntil([] { return hosttest::StatusCode() == SDK_RC_OK; }, std::chrono::seconds(60)));
  }
  void TearDown() override {
    if (opened_) {
      if (!run_) Resume();
      pxrusb_close();
    }
    run_.reset();
    if (recorder_) recorder_->Stop();
    printer_.reset();
  }

  // Unpaced, or virtual time paced to `speed` times the wall clock.
  void Resume(double speed = 0) { run_ = std::make_unique<fwtest::BackgroundRun>(*printer_, speed); }
  void Pause() { run_.reset(); }
  // The status codes sampled from now on. Without it nothing samples the
  // printer: it runs as it would on its own.
  void StartRecorder() {
    Pause();
    recorder_->Start();
    Resume();
  }

  // The block the printer sent at page start, where its stream reads it.
  void CopyBlockSent(uint8_t block[kIppBlockBytes]) {
    Pause();
    std::memcpy(block, board::BusToHost(GetIppBlockAddress(), kIppBlockBytes), kIppBlockBytes);
    Resume();
  }

  // A page as an application sends it: the slit setting, the print size and
  // layout, the image format, start-page, the images (of each half of a
  // two-up), end-page. `started` runs after start-page.
  void SendPage(const PageSetting& setting, const std::vector<const Bytes*>& images, WORD* printId,
                const std::function<void()>& started = nullptr) {
    SdkResultCode rc = 0xFFFF;
    uint8_t slit[8] = {uint8_t(setting.slitA), uint8_t(setting.slitA >> 8), uint8_t(setting.slitB),
                       uint8_t(setting.slitB >> 8)};
    DWORD length = sizeof slit;
    ASSERT_EQ(pxrusb_setPrinterInfo(kPINFTAG_SLIT_SETTING, slit, &length, &rc), 1) << rc;
    const uint16_t height = setting.height;
    uint8_t size[10] = {0, uint8_t(kWidth), kWidth >> 8, uint8_t(height), uint8_t(height >> 8), 0, setting.layout};
    length = sizeof size;
    ASSERT_EQ(pxrusb_setPrinterInfo(kPINFTAG_MEDIA, size, &length, &rc), 1) << rc;
    ASSERT_EQ(pxrusb_imageformat(3, 3, 8, kWidth, height, 0, 0, &rc), 1) << rc;
    ASSERT_EQ(pxrusb_startpage(printId, &rc), 1) << rc;
    EXPECT_EQ(*printId >> 8, device_);
    if (started) started();
    for (const Bytes* image : images) {
      Bytes data = *image;
      length = DWORD(data.size());
      EXPECT_EQ(pxrusb_write(data.data(), &length, &rc), 1) << rc;
      EXPECT_EQ(length, data.size());
    }
    ASSERT_EQ(pxrusb_endpage(&rc), 1) << rc;
  }

  // The printer runs on with the host quiet, as while an application waits
  // for a print without asking, until the job the page opened has closed and
  // the printer stands ready again, or an error shows; false when that takes
  // longer than a print could.
  bool RunQuietThroughTheJob() {
    Pause();
    bool opened = false;
    const bool ended = printer_->RunUntil(
        [&opened] {
          if (g_ulJobOpen != 0) opened = true;
          const bool ready = GetStatusItem(kStatusItemPrinterStatus) == kPrinterStatusReady;
          return (opened && g_ulJobOpen == 0 && ready) || GetStatusItem(kStatusItemErrorGroup) != 0;
        },
        600 * vcpu::kSecond, 100 * vcpu::kMilli);
    Resume();
    return ended;
  }

  // The ribbon's prints left, as a host reads them, come to `prints`: a job
  // that failed books the ribbon set it gave up once it has stopped and
  // homed the mechanisms, shortly after it shows its error.
  static bool RibbonRemainingComesTo(uint32_t prints) {
    return PollUntil([&] { return hosttest::RibbonRemaining() == prints; }, std::chrono::seconds(60));
  }

  // The printer paused: a roll whose end passes the paper-end sensor once
  // `lines` more of it have fed past the sensor.
  void SetRollEndIn(double lines) {
    board::PaperPath& paper = printer_->board().paper_path();
    paper.SetWebLength(paper.LeadingEdge() - board::Mechanics::kPaperEndLine + lines);
  }

  // With the printer paused: the used roll taken out, and once the printer
  // shows No Paper, a new one threaded and the cover closed. Each action is
  // followed by seconds of the printer's time, longer than it takes to
  // confirm new paper or a closed cover. The printer runs on after it.
  void ThreadANewRoll() {
    board::Person person(printer_->board());
    const auto act = [&](const char* line) {
      ASSERT_TRUE(person.Act(line).done) << line;
      ASSERT_TRUE(printer_->RunFor(5 * vcpu::kSecond));
    };
    for (const char* line : {"open-cover", "take-out-paper"}) ASSERT_NO_FATAL_FAILURE(act(line));
    Resume();
    ASSERT_TRUE(PollUntil([] { return hosttest::StatusCode() == SDK_RC_NO_PAPER; }, std::chrono::seconds(60)))
        << hosttest::StatusCode();
    Pause();
    for (const char* line : {"thread-paper", "close-cover"}) ASSERT_NO_FATAL_FAILURE(act(line));
    Resume();
  }

  // An SDK call (on this thread, whose context it uses) on the paused
  // printer, which runs only while the cable holds something of the call
  // for it (a request, a write whose bytes it has not all taken, a read
  // waiting for a reply) and a few milliseconds after: the call finds the printer
  // at the moment it was held, however slowly the host's threads run. The
  // printer stays paused.
  template <class Call>
  auto CallHeld(Call call) {
    constexpr vcpu::Nanos kAfterCable = 5 * vcpu::kMilli;
    usbcable::DeviceEnd& cable = *printer_->board().usb0().cable();
    std::atomic<bool> done{false};
    std::thread holder([&] {
      vcpu::Nanos until = 0;
      while (!done) {
        const vcpu::Nanos now = vcpu::TheCpu().Now();
        if (cable.HasEvent() || cable.BulkOutWaiting() || cable.BulkInReaderWaiting(board::Usb0::kBulkInEndpoint)) {
          until = now + kAfterCable;
        }
        if (now < until) {
          printer_->RunFor(100 * vcpu::kMicro);
        } else {
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
      }
    });
    const auto result = call();
    done = true;
    holder.join();
    return result;
  }

  // The photos out of the printer since `first` pieces had left it: the
  // pieces of a 6x4's length, a two-up's halves too.
  uint32_t PhotosOutSince(size_t first) const {
    const auto& pieces = printer_->board().paper_path().PiecesLeft();
    return uint32_t(std::count_if(pieces.begin() + first, pieces.end(), [](const board::PaperPath::Piece& piece) {
      return std::abs(piece.Lines() - (kHalfLines - 36.0)) < 1.0;
    }));
  }

  usbtest::TempBus bus_;
  std::unique_ptr<board::Printer> printer_;
  std::unique_ptr<printcheck::StatusRecorder> recorder_;
  std::unique_ptr<fwtest::BackgroundRun> run_;
  bool opened_ = false;
  BYTE device_ = PXRUSB_NO_PRINTER;
};

// The pages one after another on one printer: a 6x8, on the 5360 a 6x8 slit
// down the middle, a two-up 6x4 on a 6x8 sheet, then a 6x4 that keeps the
// rest of its panel.
TEST_F(SdkPrint, PagesPrintAsTheImageThroughTheToneTables) {
  struct Case {
    const char* what;
    uint16_t height;  // two-up: of each half
    uint16_t slit;
    uint8_t layout;
    uint32_t units;  // print units, four inches each
  };
  std::vector<Case> cases = {{"6x8", 2434, 0, 0, 2}};
  if (!kModel5310) cases.push_back({"6x8 slit at 922 dots", 2434, 922, 0, 2});
  cases.push_back({"two-up 6x4", kHalfLines, 0, kLayoutTwoUp, 2});
  cases.push_back({"6x4", kHalfLines, 0, 0, 1});

  StartRecorder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool twoUp = c.layout == kLayoutTwoUp;
    // Two-up: the first half written prints below the gap, the second on top.
    const Bytes first = printcheck::MakeImage(c.height);
    const Bytes second = printcheck::MakeImage(c.height, c.height);
    const uint16_t pageLines = twoUp ? 2 * c.height + kTwoUpGapLines : c.height;
    Bytes page = first;
    if (twoUp) {
      page = second;
      page.resize(page.size() + size_t{kWidth} * 3 * kTwoUpGapLines, 0xFF);
      page.insert(page.end(), first.begin(), first.end());
    }

    Pause();
    printer_->board().head_fpga().RecordBurntLines();
    recorder_->Take();
    const size_t piecesBefore = printer_->board().paper_path().PiecesLeft().size();
    const printcheck::Counts before = printcheck::ReadCounts();
    Resume();
    const SStatusReply start = StatusCounters();

    WORD printId = 0;
    uint8_t block[kIppBlockBytes];
    ASSERT_NO_FATAL_FAILURE(
        SendPage({c.slit, 0, c.height, c.layout},
                 twoUp ? std::vector<const Bytes*>{&first, &second} : std::vector<const Bytes*>{&first}, &printId,
                 [&] { CopyBlockSent(block); }));

    // The page's state as the application sees it, until it is finished.
    std::set<uint16_t> states;
    uint16_t state = 0;
    ASSERT_TRUE(PollUntil(
        [&] {
          state = PrintIdState(printId);
          if (state == 0) return false;
          states.insert(state);
          return state == SDK_RC_PRINT_FINISHED || GetStatusItem(kStatusItemErrorGroup) != 0;
        },
        std::chrono::seconds(300)))
        << "print-ID states " << ::testing::PrintToString(states) << ", status codes "
        << ::testing::PrintToString(recorder_->Take());
    ASSERT_EQ(state, SDK_RC_PRINT_FINISHED)
        << "error " << std::hex << GetStatusItem(kStatusItemErrorGroup) << "/" << GetStatusItem(kStatusItemErrorDetail)
        << ", status codes " << ::testing::PrintToString(recorder_->Take());
    // The SDK's status tells a printer that takes another page: wait for
    // the printer's own ready.
    uint8_t code = 0xFF;
    ASSERT_TRUE(
        PollUntil([&] { return (code = PrinterStatusCode()) == kPrinterStatusReady; }, std::chrono::seconds(60)))
        << "status " << int(code) << ", error " << std::hex << GetStatusItem(kStatusItemErrorGroup) << "/"
        << GetStatusItem(kStatusItemErrorDetail);
    const SStatusReply end = StatusCounters();
    Pause();

    // Queued, printing (status 0x61-0x6C), finished; never "no such print
    // ID": a page the printer prints lies in a page buffer that prints.
    const auto printing = [](uint16_t s) { return s >= SDK_RC_PRINTING_FIRST && s < SDK_RC_PRINTING_LAST; };
    EXPECT_TRUE(std::all_of(states.begin(), states.end(), [&](uint16_t s) {
      return s == SDK_RC_PRINTING_LAST || printing(s) || s == SDK_RC_PRINT_FINISHED;
    })) << ::testing::PrintToString(states);
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), printing)) << ::testing::PrintToString(states);
    printcheck::ExpectPageStatusCodes(recorder_->Take());
    EXPECT_EQ(g_ulJobOpen, 0u);

    printcheck::ExpectPlanesMatch(printer_->board().head_fpga(), page, pageLines, block);
    printcheck::ExpectCounted(start, end, before, printcheck::ReadCounts(),
                              {c.units, c.slit != 0, false, twoUp ? 2u : 0u});

    // A piece out of the printer for each cut, the first out first: the
    // margin ahead of the page, then the photo from line 18 to 18 lines
    // before its end; a two-up's photos from 18 to 1222 and from 1270 to
    // 2474, the chad between.
    const auto& pieces = printer_->board().paper_path().PiecesLeft();
    const std::vector<double> expected =
        twoUp ? std::vector<double>{1222 - 18, 1270 - 1222, 2474 - 1270} : std::vector<double>{c.height - 36.0};
    ASSERT_EQ(pieces.size(), piecesBefore + 1 + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(pieces[piecesBefore + 1 + i].Lines(), expected[i], 1.0) << i;
    }
  }
}

// The printer holds a page while its head cools before printing it: the
// application reads the page as printing, never as a print ID the printer
// does not know (which would have it print the page again).
TEST_F(SdkPrint, APageHeldWhileTheHeadCoolsReadsAsPrinting) {
  Pause();
  // A head too warm to print, in a room that cools it only slowly.
  board::HeadThermal& head = printer_->board().head_thermal();
  head.SetRoomCelsius(55.0);
  head.SetHeadCelsius(62.0);
  Resume();
  const Bytes image = printcheck::MakeImage(kHalfLines);
  WORD printId = 0;
  ASSERT_NO_FATAL_FAILURE(SendPage({0, 0, kHalfLines, 0}, {&image}, &printId));
  Pause();
  ASSERT_TRUE(printer_->RunUntil([] { return GetStatusItem(kStatusItemPrinterStatus) == kPrinterStatusCooling; },
                                 300 * vcpu::kSecond, 100 * vcpu::kMilli));
  // The wait lasts minutes of printer time: paced, the printer is still in
  // it when the answers come, however slowly the host asks.
  Resume(10);
  EXPECT_EQ(PrintIdState(printId), SDK_RC_PRINTING_LAST);
  EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), kPrinterStatusCooling);
}

// A print ID's record as the application reads it: copies left, printed,
// ordered, and the state's code.
std::vector<uint16_t> PrintIdRecord(WORD printId) {
  uint16_t record[4] = {};
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_getPrintIDStatus(printId, reinterpret_cast<BYTE*>(record), &rc), 1) << rc;
  return std::vector<uint16_t>(record, record + 4);
}

// A page as the status items of the page buffer that shows it tell it (the
// printer paused): copies printed and the buffer's state; 0xFFFF for both
// when no buffer shows the page.
struct BufferedPage {
  uint32_t printed, bufferState;
};
BufferedPage PageInBuffer(WORD printId) {
  constexpr uint32_t kBankItems[2][3] = {{12, 14, 16}, {17, 19, 21}};  // print ID, copies printed, state
  for (const auto& items : kBankItems) {
    if (GetStatusItem(items[0]) == (printId & 0xFFu)) return {GetStatusItem(items[1]), GetStatusItem(items[2])};
  }
  return {0xFFFF, 0xFFFF};
}

// A 6x8 page cancelled at each moment of its print, the printer held there:
// the cancel succeeds; a page queued or between two sheets leaves its page
// buffer at once; a sheet under way finishes and counts once; no further
// sheet starts; and the page reads finished with the copies that
// printed, at once and for good: after other pages took its page buffer and
// on a printer idle for a minute. A page that prints meanwhile reads as
// before: printing, then finished.
TEST_F(SdkPrint, ACancelledPageReadsTheCopiesItPrintedAtOnceAndForGood) {
  constexpr uint16_t kSixByEight = 2434;
  struct Case {
    const char* what;
    uint16_t copies;
    bool behindAnother;  // sent behind a page that prints first
    uint8_t status;      // the printer's status at the moment; 0: any
    uint32_t printedBefore;
    bool endsAtOnce;  // no sheet of it under way
    uint16_t printed;
  };
  const Case cases[] = {
      {"queued behind another page", 1, true, kPrinterStatusPrintYellow, 0, true, 0},
      {"as its first copy starts", 3, false, kPrinterStatusPrintStart, 0, false, 1},
      {"between its copies", 3, false, 0, 1, true, 1},
      {"during its last copy", 2, false, kPrinterStatusPrintCyan, 1, false, 2},
  };
  const Bytes image = printcheck::MakeImage(kSixByEight);
  struct Settled {
    WORD printId;
    std::vector<uint16_t> record;
  };
  std::vector<Settled> settled;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SStatusReply start = StatusCounters();
    SdkResultCode rc = 0xFFFF;
    WORD other = 0;
    if (c.behindAnother) {
      ASSERT_NO_FATAL_FAILURE(SendPage({0, 0, kSixByEight, 0}, {&image}, &other));
    }
    WORD printId = 0;
    ASSERT_EQ(pxrusb_copies(c.copies, &rc), 1);
    ASSERT_NO_FATAL_FAILURE(SendPage({0, 0, kSixByEight, 0}, {&image}, &printId));

    Pause();
    ASSERT_TRUE(printer_->RunUntil(
        [&] {
          return (c.status == 0 || GetStatusItem(kStatusItemPrinterStatus) == c.status) &&
                 PageInBuffer(printId).printed == c.printedBefore;
        },
        600 * vcpu::kSecond, 100 * vcpu::kMicro));
    EXPECT_EQ(CallHeld([&] { return pxrusb_cancelCopies(printId, &rc); }), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
    EXPECT_EQ(PageInBuffer(printId).bufferState == kBankFree, c.endsAtOnce);
    const std::vector<uint16_t> expected = {0, c.printed, c.copies, SDK_RC_PRINT_FINISHED};
    EXPECT_EQ(CallHeld([&] { return PrintIdRecord(printId); }), expected) << "at once";
    if (c.behindAnother) {
      const uint16_t code = CallHeld([&] { return PrintIdRecord(other); })[3];
      EXPECT_TRUE(code >= SDK_RC_PRINTING_FIRST && code < SDK_RC_PRINTING_LAST) << code;
    }
    Resume();
    ASSERT_TRUE(RunQuietThroughTheJob());
    EXPECT_EQ(hosttest::StatusCode(), SDK_RC_OK);
    EXPECT_EQ(PrintIdRecord(printId), expected) << "once the job ended";
    const SStatusReply end = StatusCounters();
    EXPECT_EQ(uint32_t{end.ulTotal}, start.ulTotal + 2u * (c.printed + (c.behindAnother ? 1 : 0)));
    settled.push_back({printId, expected});
    if (c.behindAnother) settled.push_back({other, {0, 1, 1, SDK_RC_PRINT_FINISHED}});
  }

  Pause();
  ASSERT_TRUE(printer_->RunFor(60 * vcpu::kSecond));
  Resume();
  for (const Settled& page : settled) EXPECT_EQ(PrintIdRecord(page.printId), page.record) << page.printId;
}

// End-page of a page none of whose data went out: the library sends the
// announced length as zeros and reports 1006; the printer refuses the page
// and frees its bank at once, without waiting out its intake and restarting.
TEST_F(SdkPrint, EndPageWithoutAWriteLeavesBothBanksFree) {
  const auto bankStates = [] {
    uint8_t record[48] = {};
    DWORD length = sizeof record;
    EXPECT_EQ(pxrusb_getPrinterInfo(kPINFTAG_PRINTIDSTATUS, record, &length), 1);
    return std::vector<uint8_t>{record[8], record[17]};  // status payload 35 and 43
  };
  ASSERT_EQ(bankStates(), (std::vector<uint8_t>{0, 0}));
  SdkResultCode rc = 0xFFFF;
  uint8_t size[10] = {0, uint8_t(kWidth), kWidth >> 8, uint8_t(kHalfLines), kHalfLines >> 8};
  DWORD length = sizeof size;
  ASSERT_EQ(pxrusb_setPrinterInfo(kPINFTAG_MEDIA, size, &length, &rc), 1) << rc;
  ASSERT_EQ(pxrusb_imageformat(3, 3, 8, kWidth, kHalfLines, 0, 0, &rc), 1) << rc;
  WORD printId = 0;
  ASSERT_EQ(pxrusb_startpage(&printId, &rc), 1) << rc;
  EXPECT_EQ(pxrusb_endpage(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);

  const int boots = printer_->Boots();
  Pause();
  ASSERT_TRUE(printer_->RunFor(150 * vcpu::kSecond));
  Resume();
  EXPECT_EQ(printer_->Boots(), boots);
  EXPECT_EQ(bankStates(), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_OK);
}

// A roll printed to its end, 6x4 after 6x4, from one with paper for two
// and a half past its paper-end sensor: both pages print whole, then the
// roll's end passes that sensor and the printer shows it and waits (the
// 5360 "Take Out Paper", the web's end still in its path; the 5310, which
// feeds the web's end on past both its sensors, "No Paper"). The figures
// agree: the photos out, the pages the printer counted and the pages
// finished; the pieces out and the web left make the roll. What the person
// is told for it clears it, and a new roll prints on.
TEST_F(SdkPrint, ARollPrintedToItsEndShowsItAfterItsLastWholePageAndANewRollPrintsOn) {
  constexpr double kSixByFourPaper = 1300;  // lines of the roll a 6x4 takes with its margin and chad, about
  Pause();
  board::Board& board = printer_->board();
  board::PaperPath& paper = board.paper_path();
  SetRollEndIn(2.5 * kSixByFourPaper);
  const double roll = paper.WebLength();
  const size_t piecesBefore = paper.PiecesLeft().size();
  Resume();
  const SStatusReply start = StatusCounters();

  const Bytes image = printcheck::MakeImage(kHalfLines);
  uint32_t sent = 0, finished = 0;
  while (sent < 4 && GetStatusItem(kStatusItemErrorGroup) == 0) {
    WORD printId = 0;
    ASSERT_NO_FATAL_FAILURE(SendPage({0, 0, kHalfLines, 0}, {&image}, &printId));
    ++sent;
    ASSERT_TRUE(RunQuietThroughTheJob());
    if (PrintIdState(printId) == SDK_RC_PRINT_FINISHED) ++finished;
  }
  EXPECT_EQ(sent, 2u);
  EXPECT_EQ(finished, 2u);
  const SdkResultCode shown = kModel5310 ? SDK_RC_NO_PAPER : SDK_RC_TAKE_OUT_PAPER;
  ASSERT_TRUE(PollUntil([&] { return hosttest::StatusCode() == shown; }, std::chrono::seconds(60)))
      << hosttest::StatusCode();
  EXPECT_EQ(uint32_t{StatusCounters().ulTotal}, start.ulTotal + 2);

  Pause();
  EXPECT_GT(paper.Tail(), board::Mechanics::kPaperEndLine) << "the roll's end passed the paper-end sensor";
  double paperOut = 0;
  for (size_t i = piecesBefore; i < paper.PiecesLeft().size(); ++i) paperOut += paper.PiecesLeft()[i].Lines();
  for (const board::PaperPath::Piece& piece : paper.Pieces()) paperOut += piece.Lines();
  EXPECT_EQ(PhotosOutSince(piecesBefore), 2u);
  EXPECT_NEAR(paperOut + paper.WebLength(), roll, 1.0);
  const std::string actions =
      board::PersonsActionsFor(board.model(), static_cast<uint8_t>(GetStatusItem(kStatusItemErrorGroup)),
                               static_cast<uint8_t>(GetStatusItem(kStatusItemErrorDetail)), false);
  EXPECT_NE(actions.find(kModel5310 ? "where a 5310 looks for new paper" : "once it shows No Paper thread-paper"),
            std::string::npos)
      << actions;
  ASSERT_NO_FATAL_FAILURE(ThreadANewRoll());
  ASSERT_TRUE(PollUntil([] { return hosttest::StatusCode() == SDK_RC_OK; }, std::chrono::seconds(120)))
      << hosttest::StatusCode();
  WORD printId = 0;
  ASSERT_NO_FATAL_FAILURE(SendPage({0, 0, kHalfLines, 0}, {&image}, &printId));
  ASSERT_TRUE(RunQuietThroughTheJob());
  EXPECT_EQ(PrintIdState(printId), SDK_RC_PRINT_FINISHED);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_OK);
}

// A roll that ends while a two-up sheet is finished (on the 5360 slit by the
// left blade, on the 5310 cut): its end passes the paper-end sensor as the
// finishing feeds the sheet out, farther than the print start's feeds and
// the planes took the paper. The feed stops there and the printer shows the
// roll's end; the first photo is out, the second, not cut off, goes with
// the web. Until then the application reads the page as printing, never as
// finished. The sheet counts no print, but its ribbon set is used: both its
// prints are booked on the tag. A new roll threaded, the ribbon's set-up
// gives up the next set, booked too, and the printer prints the page again
// by itself, which then reads finished with its copy printed; the counters
// grow by that sheet alone.
TEST_F(SdkPrint, ARollEndingWhileASheetIsFinishedLeavesItsPageToPrintAgain) {
  // Lines of the roll past the paper-end sensor: the print start feeds some
  // 1510 of them, the planes fewer, the finishing on to some 2580.
  constexpr double kRollEndInFinishing = 2000;
  Pause();
  SetRollEndIn(kRollEndInFinishing);
  const size_t piecesBefore = printer_->board().paper_path().PiecesLeft().size();
  recorder_->Start();
  Resume();
  const SStatusReply start = StatusCounters();
  const Bytes first = printcheck::MakeImage(kHalfLines);
  const Bytes second = printcheck::MakeImage(kHalfLines, kHalfLines);
  WORD printId = 0;
  ASSERT_NO_FATAL_FAILURE(
      SendPage({uint16_t(kModel5310 ? 0 : 922), 0, kHalfLines, kLayoutTwoUp}, {&first, &second}, &printId));

  const auto record = [&] {
    uint16_t values[4] = {};
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(pxrusb_getPrintIDStatus(printId, reinterpret_cast<BYTE*>(values), &rc), 1) << rc;
    return std::vector<uint16_t>(values, values + 4);  // copies left, printed, ordered; the state
  };
  const SdkResultCode shown = kModel5310 ? SDK_RC_NO_PAPER : SDK_RC_TAKE_OUT_PAPER;
  std::set<uint16_t> states;
  ASSERT_TRUE(PollUntil(
      [&] {
        states.insert(PrintIdState(printId));
        return hosttest::StatusCode() == shown;
      },
      std::chrono::seconds(300)))
      << hosttest::StatusCode();
  EXPECT_EQ(states.count(SDK_RC_PRINT_FINISHED), 0u) << ::testing::PrintToString(states);
  EXPECT_EQ(record(), (std::vector<uint16_t>{1, 0, 1, SDK_RC_PRINTING_LAST}));
  // The roll ended in the finishing: its status (0x6B, or 0x70 with a blade
  // away) is followed by the paper action, and the page end never came.
  const std::vector<uint32_t> codes = recorder_->Take();
  const auto finishing = std::find_if(codes.begin(), codes.end(), [](uint32_t code) {
    return code == kPrinterStatusSlitFeedOut || code == kPrinterStatusSlitFeedOutAway;
  });
  ASSERT_TRUE(finishing != codes.end() && finishing + 1 != codes.end()) << ::testing::PrintToString(codes);
  EXPECT_EQ(finishing[1], kPrinterStatusPaperAction) << ::testing::PrintToString(codes);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kPrinterStatusPageEnd), 0) << ::testing::PrintToString(codes);
  const SStatusReply failed = StatusCounters();
  EXPECT_EQ(uint32_t{failed.ulTotal}, start.ulTotal);
  EXPECT_TRUE(RibbonRemainingComesTo(start.ulRibbonRemaining - 2));
  Pause();
  EXPECT_EQ(PhotosOutSince(piecesBefore), 1u);

  ASSERT_NO_FATAL_FAILURE(ThreadANewRoll());
  ASSERT_TRUE(PollUntil([&] { return PrintIdState(printId) == SDK_RC_PRINT_FINISHED; }, std::chrono::seconds(300)))
      << hosttest::StatusCode();
  EXPECT_EQ(record(), (std::vector<uint16_t>{0, 1, 1, SDK_RC_PRINT_FINISHED}));
  ASSERT_TRUE(PollUntil([] { return PrinterStatusCode() == kPrinterStatusReady; }, std::chrono::seconds(60)));
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_OK);
  const SStatusReply end = StatusCounters();
  EXPECT_EQ(uint32_t{end.ulTotal}, start.ulTotal + 2);
  EXPECT_EQ(uint32_t{end.ulRibbonRemaining}, start.ulRibbonRemaining - 6);
  Pause();
  EXPECT_EQ(PhotosOutSince(piecesBefore), 3u);
  Resume();
}

#if !MODEL_5310
// Slit jobs one after another on one printer, the host quiet while each
// prints: each blade alone, near either end of its range, both blades, a
// two-up without and with a slit, then a plain page. Every job finishes and
// leaves the printer ready; the counters grow by what the job slit, the
// blades' travel to where they were sent, the slit waste by a unit for each
// slit piece of up to 1240 lines and two for a longer one, the ribbon by the
// job's print units.
TEST_F(SdkPrint, SlitJobsFinishAndLeaveThePrinterReady) {
  constexpr uint32_t kSweepDots = 1522;  // how far the right blade sweeps out
  struct Case {
    const char* what;
    PageSetting setting;
    uint32_t units;
    uint32_t leftTarget, rightTarget;  // dots from each blade's edge; 0 home
    uint16_t waste;
  };
  const Case cases[] = {
      {"6x8, left blade near its outer end", {100, 0, 2434, 0}, 2, 100, 0, 2},
      {"6x8, left blade at the middle", {922, 0, 2434, 0}, 2, 922, 0, 2},
      {"6x8, right blade at the middle", {923, 0, 2434, 0}, 2, 0, 921, 0},
      {"6x8, right blade near its outer end", {1744, 0, 2434, 0}, 2, 0, 100, 0},
      {"6x8, both blades", {400, 1444, 2434, 0}, 2, 400, 400, 2},
      {"6x8, both blades near their outer ends", {100, 1744, 2434, 0}, 2, 100, 100, 2},
      {"two-up", {0, 0, kHalfLines, kLayoutTwoUp}, 2, 0, 0, 0},
      {"two-up, left blade", {922, 0, kHalfLines, kLayoutTwoUp}, 2, 922, 0, 2},
      {"6x4", {0, 0, kHalfLines, 0}, 1, 0, 0, 0},
  };
  const Bytes first = printcheck::MakeImage(kHalfLines);
  const Bytes second = printcheck::MakeImage(kHalfLines, kHalfLines);
  const Bytes full = printcheck::MakeImage(2434);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool twoUp = c.setting.layout == kLayoutTwoUp;
    Pause();
    const printcheck::Counts before = printcheck::ReadCounts();
    Resume();
    const SStatusReply start = StatusCounters();
    WORD printId = 0;
    ASSERT_NO_FATAL_FAILURE(SendPage(c.setting,
                                     twoUp                            ? std::vector<const Bytes*>{&first, &second}
                                     : c.setting.height == kHalfLines ? std::vector<const Bytes*>{&first}
                                                                      : std::vector<const Bytes*>{&full},
                                     &printId));
    ASSERT_TRUE(RunQuietThroughTheJob());
    ASSERT_EQ(GetStatusItem(kStatusItemErrorGroup), 0u)
        << "error " << std::hex << GetStatusItem(kStatusItemErrorGroup) << "/" << GetStatusItem(kStatusItemErrorDetail);

    EXPECT_EQ(PrintIdState(printId), SDK_RC_PRINT_FINISHED);
    EXPECT_EQ(PrinterStatusCode(), kPrinterStatusReady);
    const SStatusReply end = StatusCounters();
    Pause();
    const printcheck::Counts after = printcheck::ReadCounts();
    Resume();
    printcheck::ExpectCounted(start, end, before, after,
                              {c.units, c.leftTarget != 0, c.rightTarget != 0, twoUp ? 2u : 0u});
    // After a job the left blade slit, the right one sweeps across the rail.
    EXPECT_EQ(uint32_t{end.ulLeftMove} - start.ulLeftMove, c.leftTarget);
    EXPECT_EQ(uint32_t{end.ulRightMove} - start.ulRightMove, c.rightTarget + (c.leftTarget != 0 ? kSweepDots : 0));
    EXPECT_EQ(uint16_t(end.usSlitWaste - start.usSlitWaste), c.waste);
  }
}
// A two-up slit by the left blade whose right blade, sweeping across after
// it, runs into something left on the rail: the sheet is out, counted and
// its ribbon panel booked, and the printer stands in the blade's jam. With
// the thing taken away, a reset from the application brings the printer back
// asking for the paper path to be cleared, as after any job that failed;
// the paper taken out and threaded again, it is ready and prints.
TEST_F(SdkPrint, AJammedSweepClearsWithAResetOnceItsCauseIsGone) {
  Pause();
  board::Board& board = printer_->board();
  board.mechanics().BlockAt(board::Mechanics::Part::kSlitterRight, 2000);
  Resume();
  const Bytes first = printcheck::MakeImage(kHalfLines);
  const Bytes second = printcheck::MakeImage(kHalfLines, kHalfLines);
  const SStatusReply start = StatusCounters();
  WORD printId = 0;
  ASSERT_NO_FATAL_FAILURE(SendPage({922, 0, kHalfLines, kLayoutTwoUp}, {&first, &second}, &printId));
  ASSERT_TRUE(RunQuietThroughTheJob());
  EXPECT_EQ(PrintIdState(printId), SDK_RC_PRINT_FINISHED);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_PAPER_JAM_BASE + 79);
  const SStatusReply end = StatusCounters();
  EXPECT_EQ(uint32_t{end.ulTotal}, start.ulTotal + 2);
  EXPECT_TRUE(RibbonRemainingComesTo(start.ulRibbonRemaining - 2));

  Pause();
  board.mechanics().Block(board::Mechanics::Part::kSlitterRight, false);
  const int boots = printer_->Boots();
  Resume();
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_resetPrinter(&rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  ASSERT_TRUE(PollUntil([&] { return printer_->Boots() > boots; }, std::chrono::seconds(60)));
  BYTE list[PXRUSB_MAX_PRINTERS];
  const auto status = [&](SdkResultCode wanted) {
    return PollUntil(
        [&] {
          return pxrusb_listupPrinter(list) == 1 && pxrusb_selectPrinter(list[0], &rc) == list[0] &&
                 hosttest::StatusCode() == wanted;
        },
        std::chrono::seconds(60));
  };
  // "PaperEnd" and "PrintPosi" see the paper threaded through the path.
  ASSERT_TRUE(status(SDK_RC_PAPER_JAM_BASE + 83)) << hosttest::StatusCode();
  Pause();
  board.TakeOutPaper();
  Resume();
  ASSERT_TRUE(status(SDK_RC_NO_PAPER)) << hosttest::StatusCode();
  Pause();
  board.InsertPaper();
  Resume();
  ASSERT_TRUE(status(SDK_RC_OK)) << hosttest::StatusCode();

  ASSERT_NO_FATAL_FAILURE(SendPage({0, 0, kHalfLines, 0}, {&first}, &printId));
  ASSERT_TRUE(RunQuietThroughTheJob());
  EXPECT_EQ(PrintIdState(printId), SDK_RC_PRINT_FINISHED);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_OK);
}
#endif

}  // namespace

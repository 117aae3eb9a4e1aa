// A ribbon printed to its end through the SDK's exports, page after page as
// an application prints them, against the firmware booted in this process:
// the printer shows Ribbon End once the tag's count runs out, or, when
// set-ups took sets of the ribbon, once its check after a page finds the
// ribbon's end; every page sent before is printed, none is begun after,
// nothing jams, and a new ribbon lets the next page print.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/rftag_mng.h"
#include "host/sdk/VB5310upgrade.h"
#include "platform/harness/person.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/host_on_firmware.h"
#include "tests/integration/print_check.h"
#include "tests/support/fw_state.h"
#include "tests/support/temp_dirs.h"

namespace {

using hosttest::PollUntil;
using hosttest::PrinterStatusCode;
using hosttest::PrintIdState;
using printcheck::Bytes;
using printcheck::kWidth;

constexpr uint16_t kSixByFourLines = 1240;
constexpr uint8_t kLayoutTwoUp = 2;
constexpr uint32_t kRibbonPrints = 12;
constexpr uint32_t kOneSet = 2;  // prints: two 6x4s, or one longer sheet
constexpr uint32_t kWholeRibbon = 750;
constexpr uint8_t kRibbonEndStatus[] = {0x06, 0x04};  // its host status, less the code's own byte

// A page as an application sets it: its height (two-up: of each half), its
// layout and where the left blade slits it (0: nowhere).
struct Page {
  uint16_t height = kSixByFourLines;
  uint8_t layout = 0;
  uint16_t slit = 0;
  uint8_t print_mode = 0;  // 2: matte
  bool TwoUp() const { return layout == kLayoutTwoUp; }
  uint32_t Prints() const { return height > kSixByFourLines || TwoUp() ? 2 : 1; }  // the tag counts
};
constexpr Page kSixByFour;
// A matte print keeps its shared panel open even for a longer page queued
// behind it (not so on a small roll in the cold).
constexpr Page kMatteSixByFour = {kSixByFourLines, 0, 0, 2};

// Where a print or a set-up is stopped, from a moment of it: that long
// after it, then once the colour sensor has come onto each of these panels
// in turn.
struct Where {
  vcpu::Nanos after = 0;
  std::vector<board::Ribbon::Panel> onto;
};

class RibbonEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
    options_ = fwtest::PaperSetOptions();
    ASSERT_NO_FATAL_FAILURE(Boot());
  }
  void TearDown() override {
    if (opened_) pxrusb_close();
    run_.reset();
    printer_.reset();
  }

  void Boot() {
    printer_ = hosttest::BootPublishedPrinter(bus_, options_);
    ASSERT_NE(printer_, nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenTheSdk());
  }
  void OpenTheSdk() {
    run_ = std::make_unique<fwtest::BackgroundRun>(*printer_, 0);
    SdkResultCode rc = 0xFFFF;
    ASSERT_EQ(pxrusb_open(&rc), 1) << rc;
    opened_ = true;
    BYTE list[PXRUSB_MAX_PRINTERS];
    ASSERT_EQ(pxrusb_listupPrinter(list), 1);
    ASSERT_EQ(pxrusb_selectPrinter(list[0], &rc), list[0]) << rc;
  }

  // Switched off and on again, with its state; the SDK lets go of it first.
  void Restart() {
    pxrusb_close();
    opened_ = false;
    run_.reset();
    printer_->PowerOff();
    printer_.reset();
    ASSERT_NO_FATAL_FAILURE(Boot());
  }

  // Started again as it stands (paused), on a directory of its own: after
  // a kill, on its state as the files stood (the world as last saved, up
  // to half a second before); switched off, on all of it. It may come up
  // showing what a person must clear.
  void StartAgain(bool killed) {
    pxrusb_close();
    opened_ = false;
    run_.reset();
    if (!killed) printer_->PowerOff();
    const std::string dir = testsupport::MakeTempDir("ribbon-started-again");
    std::filesystem::remove_all(dir);
    std::filesystem::copy(options_.state_dir, dir, std::filesystem::copy_options::recursive);
    printer_.reset();
    options_.state_dir = dir;
    printer_ = fwtest::BootPublishedOn(dir, bus_.path());
    usbcable::DeviceEnd* cable = printer_->board().usb0().cable();
    ASSERT_TRUE(fwtest::RunUntilFromCable(*printer_, [cable] { return cable->IsEnumerated(); }));
    ASSERT_NO_FATAL_FAILURE(OpenTheSdk());
  }

  // A person's actions, seconds of the printer's time apart (it sees an
  // opened cover), then the printer's time to set up again.
  void Act(std::initializer_list<const char*> lines) {
    run_.reset();
    board::Person person(printer_->board());
    for (const char* line : lines) {
      const board::Person::Result result = person.Act(line);
      ASSERT_TRUE(result.done) << line << ": " << result.text;
      ASSERT_TRUE(printer_->RunFor(5 * vcpu::kSecond));
    }
    run_ = std::make_unique<fwtest::BackgroundRun>(*printer_, 0);
  }

  void PutInNewRibbon(uint32_t prints) {
    const std::string line = "put-in-ribbon new " + std::to_string(prints);
    Act({"open-cover", "take-out-ribbon", line.c_str(), "close-cover"});
  }

  // What f reads of the firmware, with the printer paused.
  template <class F>
  auto Paused(F f) {
    run_.reset();
    const auto value = f();
    run_ = std::make_unique<fwtest::BackgroundRun>(*printer_, 0);
    return value;
  }
  // The printer's code of the ribbon end, 0 when none is set.
  uint32_t RibbonEndCode() {
    return Paused([] { return fwtest::RibbonEndCode(); });
  }
  uint32_t PrintsLeft() {
    return Paused([] { return g_cRftagMng.getRemaining(); });
  }
  // The count a host reads and what the ribbon still holds agree.
  void ExpectTheCountTellsWhatTheRibbonHolds(const std::string& after) {
    uint32_t held = 0;
    const uint32_t count = Paused([&] {
      held = fwtest::PrintsTheRibbonHolds(printer_->board().ribbon());
      return g_cRftagMng.getRemaining();
    });
    EXPECT_EQ(hosttest::RibbonRemaining(), count) << after;
    EXPECT_EQ(count, held) << after;
  }

  // Whether the SDK's code for the printer's status is an error it shows.
  // (The SDK reads ready while a job stays open for another page: the
  // printer's own status code tells ready.)
  static bool ShowsError(SdkResultCode code) {
    return code >= SDK_RC_NO_PAPER && code != SDK_RC_UNEXPECTED && code != SDK_RC_COMMUNICATION;
  }
  // The printer asks for a new paper roll.
  static bool ShowsPaperOut(SdkResultCode code) { return code == SDK_RC_NO_PAPER || code == SDK_RC_TAKE_OUT_PAPER; }
  // Until the printer stands ready (SDK_RC_OK), or shows an error (its code).
  SdkResultCode AwaitReadyOrError() {
    SdkResultCode code = 0xFFFF;
    EXPECT_TRUE(PollUntil(
        [&] {
          code = hosttest::StatusCode();
          if (ShowsError(code)) return true;
          if (PrinterStatusCode() != kPrinterStatusReady) return false;
          code = SDK_RC_OK;
          return true;
        },
        std::chrono::seconds(120)))
        << "SDK code " << code;
    return code;
  }

  // A page as an application sends it: SDK_RC_OK and its print ID, or the
  // code with which the SDK does not begin it.
  SdkResultCode SendPage(const Page& page, WORD* printId) {
    SdkResultCode rc = 0xFFFF;
    uint8_t slit[8] = {uint8_t(page.slit), uint8_t(page.slit >> 8)};
    DWORD length = sizeof slit;
    EXPECT_EQ(pxrusb_setPrinterInfo(kPINFTAG_SLIT_SETTING, slit, &length, &rc), 1) << rc;
    uint8_t print_mode = page.print_mode;
    length = 1;
    EXPECT_EQ(pxrusb_setPrinterInfo(kPINFTAG_OPTION_A, &print_mode, &length, &rc), 1) << rc;
    uint8_t size[10] = {0, uint8_t(kWidth), kWidth >> 8, uint8_t(page.height), uint8_t(page.height >> 8),
                        0, page.layout};
    length = sizeof size;
    EXPECT_EQ(pxrusb_setPrinterInfo(kPINFTAG_MEDIA, size, &length, &rc), 1) << rc;
    EXPECT_EQ(pxrusb_imageformat(3, 3, 8, kWidth, page.height, 0, 0, &rc), 1) << rc;
    if (pxrusb_startpage(printId, &rc) != 1) return rc;
    // A two-up's halves one after the other.
    for (uint32_t half = 0; half < (page.TwoUp() ? 2u : 1u); ++half) {
      Bytes data = Image(page.height, half * page.height);  // the SDK works on the image in place
      length = DWORD(data.size());
      EXPECT_EQ(pxrusb_write(data.data(), &length, &rc), 1) << rc;
    }
    EXPECT_EQ(pxrusb_endpage(&rc), 1) << rc;
    return SDK_RC_OK;
  }
  // The state of a page's print ID once it is finished or the printer shows
  // an error.
  static uint16_t AwaitPage(WORD printId) {
    uint16_t state = 0;
    EXPECT_TRUE(PollUntil(
        [&] { return (state = PrintIdState(printId)) == SDK_RC_PRINT_FINISHED || ShowsError(hosttest::StatusCode()); },
        std::chrono::seconds(300)));
    return state;
  }
  // A page sent and waited for; the code of a page the SDK does not begin.
  uint16_t PrintPage(const Page& page) {
    WORD printId = 0;
    const SdkResultCode sent = SendPage(page, &printId);
    return sent == SDK_RC_OK ? AwaitPage(printId) : sent;
  }
  const Bytes& Image(uint16_t height, uint32_t first_line) {
    Bytes& image = images_[{height, first_line}];
    if (image.empty()) image = printcheck::MakeImage(height, first_line);
    return image;
  }

  // The used roll out, and once the printer has found the path empty, a new
  // one threaded.
  void ThreadNewRoll() {
    const bool paper_in = Paused([&] { return !printer_->board().paper_path().Empty(); });
    Act({"open-cover"});
    if (paper_in) Act({"take-out-paper"});
    EXPECT_EQ(AwaitReadyOrError(), SDK_RC_NO_PAPER);
    Act({"thread-paper", "close-cover"});
  }

  // The page again and again, until `most` are printed, one does not finish
  // or the printer shows an error other than No Paper or Take Out Paper (for
  // which a person threads a new roll, and a page the roll ran out under is
  // printed again on it); `between(n)` runs after the nth with the printer
  // ready again. The pages printed.
  uint32_t PrintToTheEnd(const Page& page, uint32_t most,
                         const std::function<void(uint32_t printed)>& between = nullptr) {
    uint32_t printed = 0;
    for (SdkResultCode shown = AwaitReadyOrError(); printed < most; shown = AwaitReadyOrError()) {
      if (ShowsPaperOut(shown)) {
        ++paper_rolls_;
        ThreadNewRoll();
      } else if (shown != SDK_RC_OK) {
        break;
      } else if (printed != 0 && between) {
        between(printed);
      }
      // What a person did passes through errors of its own (the cover open).
      if (HasFatalFailure() ||
          !PollUntil([] { return PrinterStatusCode() == kPrinterStatusReady; }, std::chrono::seconds(120))) {
        ADD_FAILURE() << "not ready after page " << printed << ": SDK code " << hosttest::StatusCode();
        break;
      }
      WORD printId = 0;
      const SdkResultCode sent = SendPage(page, &printId);
      uint16_t state = sent == SDK_RC_OK ? AwaitPage(printId) : sent;
      if (state != SDK_RC_PRINT_FINISHED && sent == SDK_RC_OK && ShowsPaperOut(hosttest::StatusCode())) {
        ++paper_rolls_;
        ThreadNewRoll();
        state = AwaitPage(printId);
      }
      if (state != SDK_RC_PRINT_FINISHED) {
        unfinished_.push_back(hosttest::StatusCode());
        break;
      }
      ++printed;
    }
    return printed;
  }

  // How a print or a set-up is stopped part-way: the cover opened, the
  // paper taken out (the cover opened for it), the cover opened and the
  // printer switched off and on before it is closed, the printer killed
  // (SIGKILL: its world as last saved), or ended by SIGTERM (its world saved
  // as it stands; a power cut leaves the same).
  enum class Stop { kCoverOpened, kPaperTakenOut, kCoverOpenedAndRestarted, kKilled, kSigterm };
  static bool Ends(Stop stop) { return stop == Stop::kKilled || stop == Stop::kSigterm; }

  // Until the printer is ready again, a person doing what it shows: the
  // paper taken out and threaded again for a jam or missing paper, the
  // ribbon put back for a ribbon error (a stop left it loose), the printer
  // switched off and on for a mechanism that did not confirm its move.
  void RecoverAsAPersonWould() {
    for (int round = 0; round < 4; ++round) {
      const SdkResultCode shown = AwaitReadyOrError();
      if (shown == SDK_RC_OK) return;
      if (shown >= SDK_RC_PAPER_JAM_BASE && shown < SDK_RC_CONTROL_ERROR_BASE) {
        ASSERT_NO_FATAL_FAILURE(ThreadNewRoll());
      } else if (shown == SDK_RC_RIBBON_REWIND_ERROR || shown == SDK_RC_RIBBON_REWIND_ERROR_2) {
        ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"}));
      } else if (shown >= SDK_RC_MECHANISM_ERROR_BASE && shown < SDK_RC_SENSOR_ERROR_BASE) {
        ASSERT_NO_FATAL_FAILURE(StartAgain(false));
      } else {
        FAIL() << "the printer shows SDK code " << shown;
      }
    }
    FAIL() << "not ready after four rounds of a person's help: SDK code " << hosttest::StatusCode();
  }

  // Runs on to where the ribbon is stopped.
  void RunOn(const Where& where) {
    ASSERT_TRUE(printer_->RunFor(where.after));
    board::Ribbon& ribbon = printer_->board().ribbon();
    for (const board::Ribbon::Panel panel : where.onto) {
      ASSERT_TRUE(printer_->RunUntil([&] { return ribbon.PanelUnderSensor() == panel; }, 60 * vcpu::kSecond))
          << "panel " << panel;
    }
  }

  // The page stopped where the printer, as it first shows `status`
  // (printing it), has it go on to; then the printer brought back as its
  // state asks: the page prints again, or, ended or restarted, the printer
  // has forgotten it.
  void PrintStopped(const Page& page, uint8_t status, Stop stop, const Where& where = {}) {
    WORD printId = 0;
    ASSERT_EQ(SendPage(page, &printId), SDK_RC_OK);
    run_.reset();
    ASSERT_TRUE(
        printer_->RunUntil([&] { return GetStatusItem(kStatusItemPrinterStatus) == status; }, 300 * vcpu::kSecond));
    ASSERT_NO_FATAL_FAILURE(RunOn(where));
    if (Ends(stop)) {
      ASSERT_NO_FATAL_FAILURE(StartAgain(stop == Stop::kKilled));
      ASSERT_NO_FATAL_FAILURE(RecoverAsAPersonWould());
      EXPECT_EQ(PrintIdState(printId), SDK_RC_NO_SUCH_PRINT_ID);
      return;
    }
    ASSERT_TRUE(board::Person(printer_->board()).Act("open-cover").done);
    ASSERT_TRUE(printer_->RunFor(5 * vcpu::kSecond));
    run_ = std::make_unique<fwtest::BackgroundRun>(*printer_, 0);
    if (stop == Stop::kCoverOpenedAndRestarted) {
      ASSERT_NO_FATAL_FAILURE(StartAgain(false));
      ASSERT_NO_FATAL_FAILURE(Act({"close-cover"}));
      ASSERT_NO_FATAL_FAILURE(RecoverAsAPersonWould());
      EXPECT_EQ(PrintIdState(printId), SDK_RC_NO_SUCH_PRINT_ID);
      return;
    }
    if (stop == Stop::kCoverOpened) {
      ASSERT_NO_FATAL_FAILURE(Act({"close-cover"}));
    } else {
      ASSERT_NO_FATAL_FAILURE(Act({"take-out-paper"}));
      EXPECT_EQ(AwaitReadyOrError(), SDK_RC_NO_PAPER);
      ASSERT_NO_FATAL_FAILURE(Act({"thread-paper", "close-cover"}));
    }
    ASSERT_NO_FATAL_FAILURE(RecoverAsAPersonWould());
    EXPECT_EQ(AwaitPage(printId), SDK_RC_PRINT_FINISHED);
    EXPECT_EQ(AwaitReadyOrError(), SDK_RC_OK);
  }

  // The set-up that follows the cover closed again stopped where, as it
  // begins (the printer shows Ribbon Checking), it has the ribbon go on to,
  // by the cover opened again or the printer ended; then the printer brought
  // back as its state asks.
  void SetUpStopped(const Where& where, Stop stop) {
    run_.reset();
    board::Person person(printer_->board());
    ASSERT_TRUE(person.Act("open-cover").done);
    ASSERT_TRUE(printer_->RunFor(5 * vcpu::kSecond));
    ASSERT_TRUE(person.Act("close-cover").done);
    ASSERT_TRUE(printer_->RunUntil([&] { return GetStatusItem(kStatusItemPrinterStatus) == kPrinterStatusRibbonSetup; },
                                   60 * vcpu::kSecond));
    ASSERT_NO_FATAL_FAILURE(RunOn(where));
    if (Ends(stop)) {
      ASSERT_NO_FATAL_FAILURE(StartAgain(stop == Stop::kKilled));
    } else {
      run_ = std::make_unique<fwtest::BackgroundRun>(*printer_, 0);
      ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "close-cover"}));
    }
    ASSERT_NO_FATAL_FAILURE(RecoverAsAPersonWould());
  }

  // After Ribbon End: no page begins; a new ribbon lets the next one print.
  void ExpectANewRibbonPrintsTheNextPage(const Page& page = kSixByFour) {
    EXPECT_EQ(PrintPage(page), SDK_RC_RIBBON_END);
    ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-ribbon", "put-in-ribbon new", "close-cover"}));
    EXPECT_EQ(AwaitReadyOrError(), SDK_RC_OK);
    EXPECT_EQ(PrintPage(page), SDK_RC_PRINT_FINISHED);
    EXPECT_EQ(AwaitReadyOrError(), SDK_RC_OK);
  }

  // The error log's records written since it held `before`, the newest first.
  static std::vector<SErrorRecord> ErrorRecordsSince(uint32_t before) {
    uint32_t count = 0;
    g_cErrorLog.GetCount(&count);
    std::vector<SErrorRecord> records;
    uint32_t address = 0;
    for (uint32_t n = 0; n + before < count && g_cErrorLog.GetRecord(n, &address) == 0; ++n) {
      records.push_back(*board::BusPtr<SErrorRecord>(address));
    }
    return records;
  }

  // Of the error log's records, those of Ribbon End.
  static std::vector<SErrorRecord> RibbonEnds(const std::vector<SErrorRecord>& records) {
    std::vector<SErrorRecord> ribbon_ends;
    for (const SErrorRecord& record : records) {
      if (record.aucStatus[0] == kRibbonEndStatus[0] && record.aucStatus[1] == kRibbonEndStatus[1]) {
        ribbon_ends.push_back(record);
      }
    }
    return ribbon_ends;
  }

  // The page needs a fresh panel, and the ribbon holds no print beyond the
  // half-used one (a 6x4 printed on it, or, matte, sent with the page right
  // behind it): the printer gives that panel up and shows Ribbon End, written
  // to the error log, without beginning the page, and refuses the next one.
  // The page stays queued: a new ribbon prints it whole, then the next page.
  void ExpectHeldForANewRibbon(const Page& page, bool behind_a_matte_6x4) {
    uint32_t total_before = 0, log_before = 0;
    Paused([&] {
      total_before = fwtest::CounterValue(kCounterTotal);
      return g_cErrorLog.GetCount(&log_before);
    });
    WORD first = 0, held = 0;
    if (behind_a_matte_6x4) {
      ASSERT_EQ(SendPage(kMatteSixByFour, &first), SDK_RC_OK);
    }
    ASSERT_EQ(SendPage(page, &held), SDK_RC_OK);
    if (behind_a_matte_6x4) {
      EXPECT_EQ(AwaitPage(first), SDK_RC_PRINT_FINISHED);
    }
    EXPECT_EQ(AwaitPage(held), SDK_RC_PRINTING_LAST);  // received and waiting
    EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
    EXPECT_EQ(RibbonEndCode(), 0x8121u);
    EXPECT_EQ(PrintsLeft(), 0u);
    uint32_t total = 0;
    const std::vector<SErrorRecord> ribbon_ends = RibbonEnds(Paused([&] {
      total = fwtest::CounterValue(kCounterTotal);
      return ErrorRecordsSince(log_before);
    }));
    EXPECT_EQ(total - total_before, behind_a_matte_6x4 ? kMatteSixByFour.Prints() : 0);
    ASSERT_EQ(ribbon_ends.size(), 1u);
    EXPECT_EQ(ribbon_ends[0].aucStatus[2], 0x8121u - fwtest::kRibbonEndCodes[0]);
    EXPECT_EQ(uint32_t{ribbon_ends[0].usRibbonRemaining}, 0u);  // read out of the packed record
    EXPECT_EQ(PrintPage(page), SDK_RC_RIBBON_END);

    ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(2 * page.Prints()));
    EXPECT_EQ(AwaitPage(held), SDK_RC_PRINT_FINISHED);
    EXPECT_EQ(AwaitReadyOrError(), SDK_RC_OK);
    EXPECT_EQ(PrintIdState(held), SDK_RC_PRINT_FINISHED);
    EXPECT_EQ(PrintPage(page), SDK_RC_PRINT_FINISHED);
    EXPECT_EQ(AwaitReadyOrError(), SDK_RC_RIBBON_END);
  }

  // A whole ribbon printed to its end, page after page, new paper rolls
  // threaded as the printer asks for them; `disturb(n)`, when given, runs
  // after the nth page. A set-up (a new roll's, a closed cover's) gives up
  // the set it reads, and a page a roll runs out under the set it took (the
  // page printed again on the next roll), all booked: every 50 pages the
  // count a host reads tells what the ribbon holds. The sheets the ribbon
  // holds finish; the last one ends it at a count of 0 with Ribbon End, the
  // error log holding one Ribbon End, written as the last page was counted.
  // The Total counter counts the prints of the pages printed. Then a new
  // ribbon prints the next page.
  void PrintAWholeRibbon(const Page& page, const std::function<void(uint32_t printed)>& disturb = nullptr) {
    ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(kWholeRibbon));
    vcpu::Nanos start = 0, now = 0;
    uint32_t total_before = 0, total = 0, log_before = 0;
    Paused([&] {
      start = printer_->Now();
      total_before = fwtest::CounterValue(kCounterTotal);
      return g_cErrorLog.GetCount(&log_before);
    });
    const auto wall_start = std::chrono::steady_clock::now();
    const uint32_t printed = PrintToTheEnd(page, kWholeRibbon + 1, [&](uint32_t n) {
      if (n % 50 == 0) ExpectTheCountTellsWhatTheRibbonHolds("page " + std::to_string(n));
      if (disturb) disturb(n);
    });
    uint32_t given_up = 0;
    const std::vector<SErrorRecord> records = Paused([&] {
      now = printer_->Now();
      total = fwtest::CounterValue(kCounterTotal);
      given_up = fwtest::CounterValue(kCounterSkipped);
      return ErrorRecordsSince(log_before);
    });
    const double printer_s = static_cast<double>(now - start) / vcpu::kSecond;
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const uint32_t code = RibbonEndCode();
    const uint32_t left = PrintsLeft();
    std::printf(
        "%s: a ribbon of %u prints, %s: %u pages printed, %zu not finished; %u new paper rolls the printer asked "
        "for; %u sets or kept halves given up (\"Skipped:\"); shows SDK code %u (error 0x%04X), %u prints left on "
        "the tag, Total %u; %.0f s of printer time in %.0f s\n",
        kModel5310 ? "5310" : "5360", kWholeRibbon, page.TwoUp() ? "two-up slit jobs" : "6x4s", printed,
        unfinished_.size(), paper_rolls_, given_up, hosttest::StatusCode(), code, left, total - total_before, printer_s,
        wall_s);

    EXPECT_TRUE(unfinished_.empty()) << ::testing::PrintToString(unfinished_);
    EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
    EXPECT_EQ(code, 0x8121u);
    EXPECT_EQ(left, 0u);
    ExpectTheCountTellsWhatTheRibbonHolds("the last page");
    EXPECT_EQ(total - total_before, printed * page.Prints());
    const std::vector<SErrorRecord> ribbon_ends = RibbonEnds(records);
    ASSERT_EQ(ribbon_ends.size(), 1u);
    EXPECT_EQ(ribbon_ends[0].aucStatus[2], 0x8121u - fwtest::kRibbonEndCodes[0]);
    EXPECT_EQ(uint32_t{ribbon_ends[0].usRibbonRemaining}, 0u);
    EXPECT_LE(ribbon_ends[0].ulTotal, total);
    EXPECT_GE(ribbon_ends[0].ulTotal + page.Prints(), total);
    ExpectANewRibbonPrintsTheNextPage(page);
  }

  std::map<std::pair<uint16_t, uint32_t>, Bytes> images_;  // by height and first line
  usbtest::TempBus bus_;
  board::BoardOptions options_;
  std::unique_ptr<board::Printer> printer_;
  std::unique_ptr<fwtest::BackgroundRun> run_;
  bool opened_ = false;
  uint32_t paper_rolls_ = 0;               // new rolls threaded as the printer asked
  std::vector<SdkResultCode> unfinished_;  // the SDK's code after each page that did not finish
};

// Its last counted print books the ribbon's end; that page finishes.
TEST_F(RibbonEnd, ARibbonPrintedToItsCountShowsRibbonEndAfterItsLastPrint) {
  ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(kRibbonPrints));
  EXPECT_EQ(PrintToTheEnd(kSixByFour, kRibbonPrints + 1), kRibbonPrints);
  EXPECT_TRUE(unfinished_.empty()) << ::testing::PrintToString(unfinished_);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
  EXPECT_EQ(RibbonEndCode(), 0x8121u);
  EXPECT_EQ(PrintsLeft(), 0u);
  ExpectANewRibbonPrintsTheNextPage();
}

// A new paper roll (the cover closed on it) and a restart each set the
// ribbon up again. Each comes on the rest of a panel a 6x4 kept open, which
// the set-up gives up, booked, reading the next set and winding back to its
// start: the ribbon ends at its count, one print short for each, with
// Ribbon End after its last print. Put back, it shows Ribbon End again.
TEST_F(RibbonEnd, SetUpsMidRibbonAreBookedAndItEndsAtItsCount) {
  const auto paper_change_and_restart = [&](uint32_t printed) {
    if (printed == 3) Act({"open-cover", "take-out-paper", "thread-paper", "close-cover"});
    if (printed == 6) Restart();
  };
  ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(kRibbonPrints));
  EXPECT_EQ(PrintToTheEnd(kSixByFour, kRibbonPrints + 1, paper_change_and_restart), kRibbonPrints - 2);
  EXPECT_TRUE(unfinished_.empty()) << ::testing::PrintToString(unfinished_);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
  EXPECT_EQ(RibbonEndCode(), 0x8121u);
  EXPECT_EQ(PrintsLeft(), 0u);

  ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"}));
  EXPECT_EQ(AwaitReadyOrError(), SDK_RC_RIBBON_END);
  EXPECT_EQ(RibbonEndCode(), 0x8120u);
  ExpectANewRibbonPrintsTheNextPage();
}

// A ribbon that ends inside a set (torn, or made short) stops the page that
// reaches its end with a rewind error. The printer program's line for it
// asks for a new ribbon, the ribbon being used up; then the sheet left in
// the path is a jam, whose line has the paper taken out and threaded again;
// then the next pages print.
TEST_F(RibbonEnd, ARibbonEndingInsideASetStopsAPageAndTheLinesShownLeadBackToPrinting) {
  ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(kRibbonPrints));
  ASSERT_EQ(PrintToTheEnd(kSixByFour, 2), 2u);
  Paused([&] {
    printer_->board().ribbon().EndAfter(3000.0);
    return 0;
  });
  EXPECT_EQ(PrintToTheEnd(kSixByFour, 1), 0u);
  EXPECT_EQ(unfinished_, std::vector<SdkResultCode>{SDK_RC_RIBBON_REWIND_ERROR});
  const auto line_shown = [&] {
    return Paused([&] {
      board::Ribbon& ribbon = printer_->board().ribbon();
      return board::PersonsActionsFor(
          printer_->board().model(), static_cast<uint8_t>(GetStatusItem(kStatusItemErrorGroup)),
          static_cast<uint8_t>(GetStatusItem(kStatusItemErrorDetail)), ribbon.Loaded() && ribbon.UsedUp());
    });
  };
  EXPECT_NE(line_shown().find("the ribbon is used up: put in a new ribbon"), std::string::npos) << line_shown();
  ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-ribbon", "put-in-ribbon new", "close-cover"}));

  EXPECT_EQ(AwaitReadyOrError(), SDK_RC_PAPER_JAM_BASE + 81);
  EXPECT_NE(line_shown().find("take-out-paper, and once it shows No Paper thread-paper"), std::string::npos)
      << line_shown();
  ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-paper"}));
  EXPECT_EQ(AwaitReadyOrError(), SDK_RC_NO_PAPER);
  ASSERT_NO_FATAL_FAILURE(Act({"thread-paper", "close-cover"}));
  EXPECT_EQ(PrintToTheEnd(kSixByFour, 2), 2u);
  EXPECT_EQ(unfinished_.size(), 1u);
  EXPECT_EQ(paper_rolls_, 0u);
}

// The last sheet a ribbon's count allows, of every size: each case on a new
// ribbon of its count, put in once the ribbon before has ended, which sets
// up to ready (nothing jammed). Its sheets finish, the printer shows Ribbon
// End and refuses the next page; a new ribbon after the last case prints it.
// A panorama books two prints a panel, and gives up a shared panel left open
// first; like a one-panel sheet, its last panel may start on the last print.
// One whose panels the count cannot all start is refused before anything
// moves (it would stop halfway, its first panels wasted), the count kept.
// A page the shared panel left open has no room for, with no print on the
// ribbon beyond that panel, is held for a new ribbon (ExpectHeldForANewRibbon):
// one sent once the 6x4's job ended, or queued behind it as the job goes on.
// With one print on a fresh set, the 6x4 takes the count to 0 and leaves
// half the set.
TEST_F(RibbonEnd, TheLastSheetOfEverySizeFinishesAndShowsRibbonEnd) {
  enum class Before {
    kNothing,
    kSixByFour,               // printed first, it leaves a shared panel open
    kMatteSixByFourWithPage,  // the page sent right behind it
  };
  struct Case {
    const char* what;
    Page page;
    uint32_t ribbon = kOneSet;  // prints on the tag
    uint32_t sheets = 1;        // of the page that print; 0: it is refused, or held
    Before before = Before::kNothing;
    bool held = false;  // for a new ribbon
  };
  std::vector<Case> cases = {
      {"two panels on 3 prints", {2493}, 3},
      {"two panels on 4 prints, a 6x4 before", {2493}, 4, 0, Before::kSixByFour},
      {"three panels on 5 prints", {4269}, 5},
      {"the longest three panels on 4 prints", {6102}, 4, 0},
      {"6x4", kSixByFour, kOneSet, 2},
      {"6x8 after a 6x4", {2434}, kOneSet, 0, Before::kSixByFour, true},
      {"6x8 queued behind a matte 6x4", {2434}, kOneSet, 0, Before::kMatteSixByFourWithPage, true},
      {"6x8 after a 6x4 on 1 print", {2434}, 1, 0, Before::kSixByFour, true},
      {"1844x2492 after a 6x4", {2492}, kOneSet, 0, Before::kSixByFour, true},
      {"6x8", {2434}},
      {"1844x2448", {2448}},
      {"1844x2492, the longest one panel takes", {2492}},
  };
  if (!kModel5310) {
    const Page two_up = {kSixByFourLines, kLayoutTwoUp, 922};
    cases.push_back({"two-up 6x4 after a 6x4", two_up, kOneSet, 0, Before::kSixByFour, true});
    cases.push_back({"two-up 6x4 slit at 922 dots", two_up});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(c.ribbon));
    ASSERT_EQ(AwaitReadyOrError(), SDK_RC_OK);
    uint32_t left = c.ribbon;
    if (c.before == Before::kSixByFour) {
      ASSERT_EQ(PrintToTheEnd(kSixByFour, 1), 1u);
      left -= 1;
    }
    if (c.held) {
      ASSERT_NO_FATAL_FAILURE(ExpectHeldForANewRibbon(c.page, c.before == Before::kMatteSixByFourWithPage));
      continue;
    }
    if (c.sheets == 0) {
      EXPECT_EQ(PrintPage(c.page), SDK_RC_REFUSED_23);
      EXPECT_EQ(AwaitReadyOrError(), SDK_RC_OK);
      EXPECT_EQ(PrintsLeft(), left);
      continue;
    }
    EXPECT_EQ(PrintToTheEnd(c.page, c.sheets + 1), c.sheets);
    EXPECT_TRUE(unfinished_.empty()) << ::testing::PrintToString(unfinished_);
    unfinished_.clear();
    EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
    EXPECT_EQ(RibbonEndCode(), 0x8121u);
    EXPECT_EQ(PrintsLeft(), 0u);
    EXPECT_EQ(PrintPage(c.page), SDK_RC_RIBBON_END);
  }
  ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(kOneSet));
  EXPECT_EQ(AwaitReadyOrError(), SDK_RC_OK);
  EXPECT_EQ(PrintPage(cases.back().page), SDK_RC_PRINT_FINISHED);
}

// Short ribbons walked to their end through set-ups (the cover closed
// again with nothing printing, a restart, a new paper roll), prints stopped
// part-way and set-ups stopped part-way, each followed by what the printer's
// state asks of a person. A set-up reads a set's colours and gives it up (a
// 6x4's kept half only: it winds back to the set it read); a stopped print
// gives up the set it took, its print counted. All of it is booked, also
// across a kill or a SIGTERM that forgot the page or cut a set-up short, and
// a restart before the set-up that follows a stopped print: after each step,
// the printer ready again, the count a host reads tells what the ribbon still
// holds; then 6x4s print every print the count promised, and the last one
// ends it at 0 with Ribbon End.
TEST_F(RibbonEnd, TheCountTellsWhatTheRibbonHoldsThroughSetUpsAndStoppedPrints) {
  enum class Do { kPrint, kOpenTheCover, kRestart, kNewRoll, kStopAPrint, kStopASetUp };
  struct Step {
    Do what;
    Page page = kSixByFour;
    uint8_t status = 0;  // the print stopped from where the printer first shows it
    Where where = {};    // (a set-up: from where it begins)
    Stop stop = Stop::kCoverOpened;
  };
  struct Case {
    const char* what;
    uint32_t ribbon;  // prints on the tag
    std::vector<Step> steps;
  };
  const Page six_by_eight = {2434};
  const auto stopped = [](const Page& page, uint8_t status, Stop stop, const Where& where = {}) {
    return Step{Do::kStopAPrint, page, status, where, stop};
  };
  const auto set_up_stopped = [](const Where& where, Stop stop) {
    return Step{Do::kStopASetUp, kSixByFour, 0, where, stop};
  };
  using board::Ribbon;
  // Stops on the winds: a page end's back from the next set's yellow to the
  // set the page used; a set-up's through the set it reads and the next,
  // which it measures; a set-up's on a kept half back to the set it read.
  const Where back_on_its_overcoat = {0, {Ribbon::kO}};
  const Where back_on_its_magenta = {0, {Ribbon::kO, Ribbon::kC, Ribbon::kM}};
  const Where back_past_its_yellow = {0, {Ribbon::kO, Ribbon::kC, Ribbon::kM, Ribbon::kY, Ribbon::kO}};
  const Where on_the_magenta_it_reads = {0, {Ribbon::kM}};
  const Where on_the_next_magenta = {0, {Ribbon::kM, Ribbon::kC, Ribbon::kO, Ribbon::kY, Ribbon::kM}};
  const Where winding_back = {40 * vcpu::kSecond, {}};
  const std::vector<Case> cases = {
      {"a 6x4, then the cover opened with nothing printing", 6, {{Do::kPrint}, {Do::kOpenTheCover}}},
      {"a 6x8, a restart, a new paper roll", 8, {{Do::kPrint, six_by_eight}, {Do::kRestart}, {Do::kNewRoll}}},
      {"6x4s stopped by the cover at their start, on a kept half at the yellow, at the overcoat",
       12,
       {stopped(kSixByFour, kPrinterStatusPrintStart, Stop::kCoverOpened),
        stopped(kSixByFour, kPrinterStatusPrintYellow, Stop::kCoverOpened),
        stopped(kSixByFour, kPrinterStatusPrintOvercoat, Stop::kCoverOpened)}},
      {"a 6x4 stopped by the cover at its cut, one on the kept half at its page end",
       10,
       {stopped(kSixByFour, kPrinterStatusFeedToCut, Stop::kCoverOpened),
        stopped(kSixByFour, kPrinterStatusPageEnd, Stop::kCoverOpened)}},
      {"a 6x8 stopped by the cover as it is finished",
       8,
       {stopped(six_by_eight, kPrinterStatusSlitFeedOut, Stop::kCoverOpened)}},
      {"the paper taken out at a 6x4's yellow, at a 6x8's magenta after it",
       12,
       {stopped(kSixByFour, kPrinterStatusPrintYellow, Stop::kPaperTakenOut),
        stopped(six_by_eight, kPrinterStatusPrintMagenta, Stop::kPaperTakenOut)}},
      {"killed at a 6x4's start, then at the yellow of the next",
       6,
       {stopped(kSixByFour, kPrinterStatusPrintStart, Stop::kKilled),
        stopped(kSixByFour, kPrinterStatusPrintYellow, Stop::kKilled)}},
      {"killed after a 6x4's yellow (at its magenta), at the overcoat of the next, at the cut of the next",
       14,
       {stopped(kSixByFour, kPrinterStatusPrintMagenta, Stop::kKilled),
        stopped(kSixByFour, kPrinterStatusPrintOvercoat, Stop::kKilled),
        stopped(kSixByFour, kPrinterStatusFeedToCut, Stop::kKilled)}},
      {"killed in the yellow of a 6x4 on a kept half, ended by SIGTERM at a 6x8's cyan",
       8,
       {{Do::kPrint},
        stopped(kSixByFour, kPrinterStatusPrintYellow, Stop::kKilled, {vcpu::kSecond, {}}),
        stopped(six_by_eight, kPrinterStatusPrintCyan, Stop::kSigterm)}},
      {"a 6x4's page end winding the ribbon back to keep its rest killed, ended by SIGTERM, killed, further on each",
       14,
       {stopped(kSixByFour, kPrinterStatusPageEnd, Stop::kKilled, back_on_its_overcoat),
        stopped(kSixByFour, kPrinterStatusPageEnd, Stop::kSigterm, back_on_its_magenta),
        stopped(kSixByFour, kPrinterStatusPageEnd, Stop::kKilled, back_past_its_yellow)}},
      {"set-ups stopped as they read a set: by the cover, killed, by SIGTERM as they measure the next",
       16,
       {{Do::kPrint, six_by_eight},
        set_up_stopped(on_the_magenta_it_reads, Stop::kCoverOpened),
        set_up_stopped(on_the_magenta_it_reads, Stop::kKilled),
        set_up_stopped(on_the_next_magenta, Stop::kSigterm)}},
      {"a set-up on a kept half killed as it winds back to the set it read",
       8,
       {{Do::kPrint}, set_up_stopped(winding_back, Stop::kKilled)}},
      {"the cover opened at a 6x4's yellow, at a 6x8's cyan, each time switched off and on before it is closed",
       8,
       {stopped(kSixByFour, kPrinterStatusPrintYellow, Stop::kCoverOpenedAndRestarted),
        stopped(six_by_eight, kPrinterStatusPrintCyan, Stop::kCoverOpenedAndRestarted)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(c.ribbon));
    ASSERT_EQ(AwaitReadyOrError(), SDK_RC_OK);
    ExpectTheCountTellsWhatTheRibbonHolds("a new ribbon");
    for (size_t n = 0; n < c.steps.size(); ++n) {
      const Step& step = c.steps[n];
      switch (step.what) {
        case Do::kPrint: EXPECT_EQ(PrintPage(step.page), SDK_RC_PRINT_FINISHED); break;
        case Do::kOpenTheCover: ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "close-cover"})); break;
        case Do::kRestart: ASSERT_NO_FATAL_FAILURE(Restart()); break;
        case Do::kNewRoll: ASSERT_NO_FATAL_FAILURE(ThreadNewRoll()); break;
        case Do::kStopAPrint:
          ASSERT_NO_FATAL_FAILURE(PrintStopped(step.page, step.status, step.stop, step.where));
          break;
        case Do::kStopASetUp: ASSERT_NO_FATAL_FAILURE(SetUpStopped(step.where, step.stop)); break;
      }
      ASSERT_EQ(AwaitReadyOrError(), SDK_RC_OK) << "step " << n;
      ExpectTheCountTellsWhatTheRibbonHolds("step " + std::to_string(n));
    }
    const uint32_t promised = PrintsLeft();
    EXPECT_EQ(PrintToTheEnd(kSixByFour, promised + 1), promised);
    EXPECT_TRUE(unfinished_.empty()) << ::testing::PrintToString(unfinished_);
    unfinished_.clear();
    EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
    EXPECT_EQ(RibbonEndCode(), 0x8121u);
    ExpectTheCountTellsWhatTheRibbonHolds("the last print");
    EXPECT_EQ(PrintsLeft(), 0u);
  }
}

// Whole ribbons printed to their end (see PrintAWholeRibbon): long runs
// outside the suite (ctest runs no disabled test;
// --gtest_also_run_disabled_tests does).
TEST_F(RibbonEnd, DISABLED_AWholeRibbonOf6x4sPrintsToItsEnd) { PrintAWholeRibbon(kSixByFour); }

// The same, a person opening the cover every 50 pages and changing the
// paper roll halfway.
TEST_F(RibbonEnd, DISABLED_AWholeRibbonOf6x4sPrintsToItsEndThroughCoverOpensAndARollChange) {
  PrintAWholeRibbon(kSixByFour, [&](uint32_t printed) {
    if (printed % 50 == 0) {
      ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "close-cover"}));
    }
    if (printed == kWholeRibbon / 2) {
      ASSERT_NO_FATAL_FAILURE(ThreadNewRoll());
    }
  });
}

#if !MODEL_5310
// The printer's everyday job on the 5360.
TEST_F(RibbonEnd, DISABLED_AWholeRibbonOfTwoUpSlitJobsPrintsToItsEnd) {
  PrintAWholeRibbon({kSixByFourLines, kLayoutTwoUp, 922});
}
#endif

}  // namespace

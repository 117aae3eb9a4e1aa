// A ribbon printed to its end through the SDK's exports, 6x4 after 6x4 as an
// application prints them, against the firmware booted in this process: the
// printer shows Ribbon End once the tag's count runs out, or, when set-ups
// took sets of the ribbon, once its check after a page finds the ribbon's
// end; every page sent before is printed, none is begun after, nothing jams,
// and a new ribbon lets the next page print.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/rftag_mng.h"
#include "host/sdk/VB5310upgrade.h"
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

constexpr uint16_t kSixByFourLines = 1240;
constexpr uint32_t kRibbonPrints = 12;
constexpr uint32_t kRibbonEndCodes[] = {0x8120, 0x8121, 0x8122, 0x8123};  // "Ribbon End"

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
    return Paused([] {
      uint32_t found = 0;
      for (uint32_t code : kRibbonEndCodes) {
        uint32_t set = 0;
        if (g_cErrorStatus.IsCodeSet(code, &set) == 0 && set != 0) found = code;
      }
      return found;
    });
  }
  uint32_t PrintsLeft() {
    return Paused([] { return g_cRftagMng.getRemaining(); });
  }

  // Whether the SDK's code for the printer's status is an error it shows.
  // (The SDK reads ready while a job stays open for another page: the
  // printer's own status code tells ready.)
  static bool ShowsError(SdkResultCode code) {
    return code >= SDK_RC_NO_PAPER && code != SDK_RC_UNEXPECTED && code != SDK_RC_COMMUNICATION;
  }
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

  // A 6x4 as an application sends it; the state of its print ID once it is
  // finished or the printer shows an error. A page the SDK does not begin
  // gives its result code instead.
  uint16_t PrintSixByFour() {
    SdkResultCode rc = 0xFFFF;
    uint8_t size[10] = {0, uint8_t(kWidth), kWidth >> 8, uint8_t(kSixByFourLines), kSixByFourLines >> 8};
    DWORD length = sizeof size;
    EXPECT_EQ(pxrusb_setPrinterInfo(kPINFTAG_MEDIA, size, &length, &rc), 1) << rc;
    EXPECT_EQ(pxrusb_imageformat(3, 3, 8, kWidth, kSixByFourLines, 0, 0, &rc), 1) << rc;
    WORD printId = 0;
    if (pxrusb_startpage(&printId, &rc) != 1) return rc;
    Bytes data = image_;  // the SDK works on the image in place
    length = DWORD(data.size());
    EXPECT_EQ(pxrusb_write(data.data(), &length, &rc), 1) << rc;
    EXPECT_EQ(pxrusb_endpage(&rc), 1) << rc;
    uint16_t state = 0;
    EXPECT_TRUE(PollUntil(
        [&] { return (state = PrintIdState(printId)) == SDK_RC_PRINT_FINISHED || ShowsError(hosttest::StatusCode()); },
        std::chrono::seconds(300)));
    return state;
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

  // 6x4 after 6x4, until `most` are printed, one does not finish or the
  // printer shows an error other than No Paper or Take Out Paper (for which
  // a person threads a new roll); `between(n)` runs after the nth with the
  // printer ready again. The pages printed.
  uint32_t PrintToTheEnd(uint32_t most, const std::function<void(uint32_t printed)>& between = nullptr) {
    uint32_t printed = 0;
    for (SdkResultCode shown = AwaitReadyOrError(); printed < most; shown = AwaitReadyOrError()) {
      if (shown == SDK_RC_NO_PAPER || shown == SDK_RC_TAKE_OUT_PAPER) {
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
      if (PrintSixByFour() != SDK_RC_PRINT_FINISHED) {
        unfinished_.push_back(hosttest::StatusCode());
        break;
      }
      ++printed;
    }
    return printed;
  }

  // After Ribbon End: no page begins; a new ribbon lets the next one print.
  void ExpectANewRibbonPrintsTheNextPage() {
    EXPECT_EQ(PrintSixByFour(), SDK_RC_RIBBON_END);
    ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-ribbon", "put-in-ribbon new", "close-cover"}));
    EXPECT_EQ(AwaitReadyOrError(), SDK_RC_OK);
    EXPECT_EQ(PrintSixByFour(), SDK_RC_PRINT_FINISHED);
    EXPECT_EQ(AwaitReadyOrError(), SDK_RC_OK);
  }

  const Bytes image_ = printcheck::MakeImage(kSixByFourLines);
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
  EXPECT_EQ(PrintToTheEnd(kRibbonPrints + 1), kRibbonPrints);
  EXPECT_TRUE(unfinished_.empty()) << ::testing::PrintToString(unfinished_);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
  EXPECT_EQ(RibbonEndCode(), 0x8121u);
  EXPECT_EQ(PrintsLeft(), 0u);
  ExpectANewRibbonPrintsTheNextPage();
}

// A new paper roll (the cover closed on it) and a restart each set the
// ribbon up again, which takes a set: the ribbon ends two sets before its
// count, and the check after the page that reached it finds its end. Put
// back, it shows Ribbon End again.
TEST_F(RibbonEnd, SetUpsMidRibbonBringItsEndForwardAndTheCheckAfterAPageFindsIt) {
  const auto paper_change_and_restart = [&](uint32_t printed) {
    if (printed == 3) Act({"open-cover", "take-out-paper", "thread-paper", "close-cover"});
    if (printed == 6) Restart();
  };
  ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(kRibbonPrints));
  EXPECT_EQ(PrintToTheEnd(kRibbonPrints + 1, paper_change_and_restart), kRibbonPrints - 4);
  EXPECT_TRUE(unfinished_.empty()) << ::testing::PrintToString(unfinished_);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
  EXPECT_EQ(RibbonEndCode(), 0x8122u);
  EXPECT_EQ(PrintsLeft(), 4u);

  ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"}));
  EXPECT_EQ(AwaitReadyOrError(), SDK_RC_RIBBON_END);
  EXPECT_EQ(RibbonEndCode(), 0x8123u);
  ExpectANewRibbonPrintsTheNextPage();
}

// A ribbon that ends inside a set (torn, or made short) stops the page that
// reaches its end with a rewind error. The printer program's line for it
// asks for a new ribbon, the ribbon being used up; then the sheet left in
// the path is a jam, whose line has the paper taken out and threaded again;
// then the next pages print.
TEST_F(RibbonEnd, ARibbonEndingInsideASetStopsAPageAndTheLinesShownLeadBackToPrinting) {
  ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(kRibbonPrints));
  ASSERT_EQ(PrintToTheEnd(2), 2u);
  Paused([&] {
    printer_->board().ribbon().EndAfter(3000.0);
    return 0;
  });
  EXPECT_EQ(PrintToTheEnd(1), 0u);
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
  EXPECT_EQ(PrintToTheEnd(2), 2u);
  EXPECT_EQ(unfinished_.size(), 1u);
  EXPECT_EQ(paper_rolls_, 0u);
}

// A whole ribbon printed to its end, new paper rolls threaded as the printer
// asks for them: a long run outside the suite (ctest runs no disabled test;
// --gtest_also_run_disabled_tests does). Each new roll's set-up takes a set
// of the ribbon.
TEST_F(RibbonEnd, DISABLED_AWholeRibbonPrintsToItsEnd) {
  constexpr uint32_t kWholeRibbon = 750;
  ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(kWholeRibbon));
  const vcpu::Nanos start = Paused([&] { return printer_->Now(); });
  const auto wall_start = std::chrono::steady_clock::now();
  const uint32_t printed = PrintToTheEnd(kWholeRibbon + 1);
  const double printer_s = static_cast<double>(Paused([&] { return printer_->Now(); }) - start) / vcpu::kSecond;
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const uint32_t code = RibbonEndCode();
  std::printf(
      "%s: a ribbon of %u prints: %u pages printed, %zu not finished; %u new paper rolls; shows SDK code %u "
      "(error 0x%04X), %u prints left on the tag; %.0f s of printer time in %.0f s\n",
      kModel5310 ? "5310" : "5360", kWholeRibbon, printed, unfinished_.size(), paper_rolls_, hosttest::StatusCode(),
      code, PrintsLeft(), printer_s, wall_s);
  EXPECT_EQ(printed, kWholeRibbon - 2 * paper_rolls_);
  EXPECT_TRUE(unfinished_.empty()) << ::testing::PrintToString(unfinished_);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
  EXPECT_EQ(code, paper_rolls_ == 0 ? 0x8121u : 0x8122u);
  ExpectANewRibbonPrintsTheNextPage();
}

}  // namespace

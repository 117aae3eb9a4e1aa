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
#include <initializer_list>
#include <memory>
#include <string>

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
using printcheck::Bytes;
using printcheck::kWidth;

constexpr uint16_t kSixByFourLines = 1240;
constexpr uint32_t kRibbonPrints = 16;
constexpr uint32_t kRibbonEndCodes[] = {0x8120, 0x8121, 0x8122, 0x8123};  // "Ribbon End"

class RibbonEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
    options_ = fwtest::PaperSetOptions();
    ASSERT_NO_FATAL_FAILURE(Boot());
    const std::string new_ribbon = "put-in-ribbon new " + std::to_string(kRibbonPrints);
    ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-ribbon", new_ribbon.c_str(), "close-cover"}));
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

  // The SDK's code for the printer's status, as an application reads it,
  // and whether that is an error the printer shows.
  static bool ShowsError(SdkResultCode code) {
    return code >= SDK_RC_NO_PAPER && code != SDK_RC_UNEXPECTED && code != SDK_RC_COMMUNICATION;
  }
  // The printer's own status code, from a Get Status sent through the SDK:
  // the SDK reads ready while a job stays open for another page.
  static uint8_t PrinterStatusCode() {
    const uint8_t request[4] = {uint8_t(kCmdGetStatus), kCmdGetStatus >> 8, 0, 0};
    uint8_t reply[sizeof(SHostReplyHeader) + sizeof(SStatusReply)] = {};
    DWORD length = sizeof reply;
    SdkResultCode rc = 0xFFFF;
    if (pxrusb_SendCommand(request, sizeof request, reply, &length, &rc) != 1 || length < sizeof(SHostReplyHeader)) {
      return 0xFF;
    }
    return reply[offsetof(SHostReplyHeader, ucStatusCode)];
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
        [&] {
          uint16_t record[4] = {};
          if (pxrusb_getPrintIDStatus(printId, reinterpret_cast<BYTE*>(record), &rc) == 1) state = record[3];
          return state == SDK_RC_PRINT_FINISHED || ShowsError(hosttest::StatusCode());
        },
        std::chrono::seconds(300)));
    return state;
  }

  // 6x4 after 6x4 until the printer shows an error, `between(n)` run after
  // the nth with the printer ready again: the pages printed, each finished.
  uint32_t PrintToTheEnd(const std::function<void(uint32_t printed)>& between = nullptr) {
    uint32_t printed = 0;
    while (AwaitReadyOrError() == SDK_RC_OK && printed <= kRibbonPrints) {
      if (printed != 0 && between) {
        between(printed);
        // What a person did passes through errors of its own (the cover open).
        if (HasFatalFailure() ||
            !PollUntil([] { return PrinterStatusCode() == kPrinterStatusReady; }, std::chrono::seconds(120))) {
          ADD_FAILURE() << "not ready again after page " << printed << ": SDK code " << hosttest::StatusCode();
          break;
        }
      }
      const uint16_t state = PrintSixByFour();
      EXPECT_EQ(state, SDK_RC_PRINT_FINISHED) << "page " << printed + 1 << ": SDK code " << hosttest::StatusCode();
      if (state != SDK_RC_PRINT_FINISHED) break;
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
};

// Its last counted print books the ribbon's end; that page finishes.
TEST_F(RibbonEnd, ARibbonPrintedToItsCountShowsRibbonEndAfterItsLastPrint) {
  EXPECT_EQ(PrintToTheEnd(), kRibbonPrints);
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
    if (printed == 5) Act({"open-cover", "take-out-paper", "thread-paper", "close-cover"});
    if (printed == 8) Restart();
  };
  EXPECT_EQ(PrintToTheEnd(paper_change_and_restart), kRibbonPrints - 4);
  EXPECT_EQ(hosttest::StatusCode(), SDK_RC_RIBBON_END);
  EXPECT_EQ(RibbonEndCode(), 0x8122u);
  EXPECT_EQ(PrintsLeft(), 4u);

  ASSERT_NO_FATAL_FAILURE(Act({"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"}));
  EXPECT_EQ(AwaitReadyOrError(), SDK_RC_RIBBON_END);
  EXPECT_EQ(RibbonEndCode(), 0x8123u);
  ExpectANewRibbonPrintsTheNextPage();
}

}  // namespace

// Set-ups and stops around a ribbon's end, each state the printer is
// started again on copied from a few runs made once for the program.
//
// A ribbon printed to its end, a new one put in, and the printer stopped at
// 30 moments spread evenly over the whole set-up that follows the closed
// cover (some 1.3 s apart), from just after the close to ready: by the printer
// program's SIGTERM (its state saved at that moment) or a kill (the world
// as last saved, up to half a second before). Started again, the printer
// never shows Ribbon End for the new ribbon: it sets the ribbon up by
// itself, or once a person has done what its panel asks (a ribbon left
// loose put back, paper cut short threaded again), and reads ready with the
// count telling what the ribbon holds: the set the start-up's set-up gives
// up is booked but for a ribbon's first set given up, the one it carries for
// that, whichever of the two set-ups gave it up. One run through the set-up
// leaves the state of every moment; a power cut in this process leaves what a SIGTERM
// leaves (the world where it stands, no write cut short).
//
// A ribbon stopped around its end (AroundARibbonsEnd, below) ends at Ribbon
// End as a person follows the printer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "firmware/core/event_mng.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/rftag_mng.h"
#include "host/sdk/VB5310upgrade.h"
#include "platform/harness/person.h"
#include "tests/integration/host_on_firmware.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/temp_dirs.h"
#include "tools/photo_print/host_client.h"
#include "tools/photo_print/photo.h"

namespace {

namespace fs = std::filesystem;
using vcpu::kMilli;
using vcpu::kSecond;

// The old ribbon ends with its one print, a 6x8 (a 6x4 would keep the
// rest of its panel); the new one is short too.
constexpr uint32_t kOldRibbonPrints = 1;
constexpr uint32_t kNewRibbonPrints = 12;
constexpr int kMoments = 30;
constexpr vcpu::Nanos kStartUpLimit = 300 * kSecond;
// A person's pace, and how long the printer shows an error before it
// counts as waiting for a person.
constexpr vcpu::Nanos kPersonsPace = 2 * kSecond;
constexpr vcpu::Nanos kWaitingForAPerson = 5 * kSecond;
constexpr uint32_t kStatusError = 0x11;

enum class Stop { kSigterm, kKill };

// How the printer is stopped at a moment: the two take turns.
Stop StopAt(int moment) { return moment % 2 == 0 ? Stop::kSigterm : Stop::kKill; }
const char* StopName(Stop stop) { return stop == Stop::kSigterm ? "SIGTERM" : "kill"; }

std::string Seconds(vcpu::Nanos time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(time) / static_cast<double>(kSecond));
  return text;
}

void CopyState(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// Ready with no action left to run.
bool Idle() { return fwtest::ApplicationReady() && g_ulPendingActions[0] == 0 && g_ulPendingActions[1] == 0; }

bool ShowsAnError() { return GetStatusItem(kStatusItemPrinterStatus) == kStatusError; }

// The panel's first line without its trailing blanks.
std::string Panel() {
  std::string line = fwtest::PanelLine();
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The first ribbon end the printer sets, from its own events every 10 ms
// of virtual time until it resets.
class RibbonEndWatch {
 public:
  explicit RibbonEndWatch(vcpu::Cpu& cpu) : cpu_(cpu) { Sample(); }
  ~RibbonEndWatch() { cpu_.Cancel(event_); }
  RibbonEndWatch(const RibbonEndWatch&) = delete;
  RibbonEndWatch& operator=(const RibbonEndWatch&) = delete;
  uint32_t seen() const { return seen_; }

 private:
  void Sample() {
    if (seen_ == 0) seen_ = fwtest::RibbonEndCode();
    event_ = cpu_.ScheduleIn(
        10 * kMilli, [this] { Sample(); }, true);
  }
  vcpu::Cpu& cpu_;
  vcpu::EventId event_;
  uint32_t seen_ = 0;
};

// The test suite's bus, on which the host libraries find its printers.
std::string g_bus;

void MakeSuiteBus() {
  g_bus = testsupport::MakeTempDir("setup-stop-bus", "/tmp");
  ::setenv("PRINTER_USB_BUS", g_bus.c_str(), 1);
  ::setenv("WIN32_MUTEX_DIR", g_bus.c_str(), 1);
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
}

// A printer on a state directory, on the suite's bus, paused before its
// start.
std::unique_ptr<board::Printer> Boot(const std::string& dir) { return fwtest::BootPublishedOn(dir, g_bus); }

// A person's actions, a few seconds of the printer's time apart; the
// printer paused right after the last.
void Act(board::Printer& printer, const std::vector<std::string>& lines) {
  board::Person person(printer.board());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) {
      ASSERT_TRUE(printer.RunFor(kPersonsPace));
    }
    const board::Person::Result result = person.Act(lines[i]);
    ASSERT_TRUE(result.done) << lines[i] << ": " << result.text;
  }
}

void PutInNewRibbon(board::Printer& printer, uint32_t prints) {
  Act(printer, {"open-cover", "take-out-ribbon", "put-in-ribbon new " + std::to_string(prints), "close-cover"});
}

// A page of that many lines a host sends, the printer running meanwhile;
// paused once the page is in.
void SendPage(board::Printer& printer, uint32_t lines) {
  const photoprint::RgbImage page = photoprint::MakePhoto(photoprint::kPageWidth, lines);
  photoprint::HostClient host;
  std::string error;
  const auto give_up = [end = std::chrono::steady_clock::now() + std::chrono::seconds(120)] {
    return std::chrono::steady_clock::now() > end;
  };
  fwtest::BackgroundRun run(printer, 0);
  ASSERT_TRUE(host.Open(give_up, &error) && host.AwaitReady(give_up, &error) &&
              host.StartPage(static_cast<uint16_t>(lines), &error) && host.MakePageData(page, &error) &&
              host.SendPageData(&error))
      << error;
}

// The SDK's code for the printer's status as a host reads it, the printer
// running meanwhile.
SdkResultCode SdkStatus(board::Printer& printer) {
  fwtest::BackgroundRun run(printer, 0);
  SdkResultCode rc = 0xFFFF;
  if (pxrusb_open(&rc) != 1) return rc;
  BYTE list[PXRUSB_MAX_PRINTERS];
  if (pxrusb_listupPrinter(list) == 1 && pxrusb_selectPrinter(list[0], &rc) == list[0]) rc = hosttest::StatusCode();
  pxrusb_close();
  return rc;
}

class NewRibbonSetUpStopped : public ::testing::TestWithParam<int> {
 protected:
  // The printer whose ribbon was printed to its end, switched off; the time
  // the new ribbon's set-up takes, from the close to ready; then the same
  // set-up again, its state directory taken at each moment as the stop
  // leaves it.
  static void SetUpTestSuite() {
    MakeSuiteBus();
    const std::string ended = testsupport::MakeTempDir("ribbon-ended");
    CopyState(fwtest::PaperSetOptions().state_dir, ended);
    std::unique_ptr<board::Printer> printer = Boot(ended);
    ASSERT_TRUE(printer->RunUntil(Idle, kStartUpLimit));
    ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(*printer, kOldRibbonPrints));
    ASSERT_TRUE(printer->RunUntil(Idle, kStartUpLimit)) << Panel();
    ASSERT_NO_FATAL_FAILURE(PrintTheLastPage(*printer));
    printer->PowerOff();
    printer.reset();

    std::string dir;
    ASSERT_NO_FATAL_FAILURE(NewRibbonIn(ended, &dir, &printer));
    vcpu::Nanos closed = printer->Now();
    ASSERT_TRUE(printer->RunUntil(Idle, kStartUpLimit)) << Panel();
    const vcpu::Nanos set_up = printer->Now() - closed;

    ASSERT_NO_FATAL_FAILURE(NewRibbonIn(ended, &dir, &printer));
    closed = printer->Now();
    for (int moment = 0; moment < kMoments; ++moment) {
      moments_[moment] = set_up * (2 * moment + 1) / (2 * kMoments);
      ASSERT_TRUE(printer->RunFor(closed + moments_[moment] - printer->Now()));
      if (StopAt(moment) == Stop::kSigterm) printer->board().Persist();
      images_[moment] = testsupport::MakeTempDir("setup-stopped");
      CopyState(dir, images_[moment]);
    }
  }

  // The old ribbon's last print, a 6x8 a host sends; then the printer shows
  // Ribbon End.
  static void PrintTheLastPage(board::Printer& printer) {
    ASSERT_NO_FATAL_FAILURE(SendPage(printer, photoprint::kSixByEightLines));
    ASSERT_TRUE(printer.RunUntil([] { return ShowsAnError(); }, kStartUpLimit)) << Panel();
    ASSERT_EQ(fwtest::RibbonEndCode(), 0x8121u) << Panel();
  }

  // The printer on a copy of `ended` (in `dir`): once it shows Ribbon End,
  // a new ribbon goes in and the cover is closed on it.
  static void NewRibbonIn(const std::string& ended, std::string* dir, std::unique_ptr<board::Printer>* printer) {
    *dir = testsupport::MakeTempDir("setup-run");
    CopyState(ended, *dir);
    printer->reset();
    *printer = Boot(*dir);
    ASSERT_TRUE((*printer)->RunUntil([] { return ShowsAnError() && fwtest::RibbonEndCode() != 0; }, kStartUpLimit))
        << Panel();
    ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(**printer, kNewRibbonPrints));
  }

  // The printer started again on what the stop at this test's moment left,
  // run until it has booted.
  void StartAgain() {
    dir_ = testsupport::MakeTempDir("setup-stop");
    CopyState(images_[GetParam()], dir_);
    printer_ = Boot(dir_);
    ASSERT_TRUE(printer_->RunUntil([&] { return printer_->Boots() > 0; }, kSecond));
  }

  // Runs until the printer is ready, by itself or after a person has done
  // what its panel asks; each error it waited on goes to `shown`, and what a
  // host reads meanwhile is no ribbon end.
  void Recover(std::vector<std::string>* shown) {
    for (int round = 0; round < 3; ++round) {
      vcpu::Nanos error_since = vcpu::kNever;
      const bool settled = printer_->RunUntil(
          [&] {
            if (Idle()) return true;
            if (!ShowsAnError()) error_since = vcpu::kNever;
            if (ShowsAnError() && error_since == vcpu::kNever) error_since = printer_->Now();
            return ShowsAnError() && printer_->Now() - error_since >= kWaitingForAPerson;
          },
          kStartUpLimit);
      ASSERT_TRUE(settled) << "neither ready nor waiting: " << Panel();
      if (Idle()) return;
      const std::string panel = Panel();
      shown->push_back(panel);
      EXPECT_NE(SdkStatus(*printer_), SDK_RC_RIBBON_END) << "the host reads Ribbon End; the panel shows " << panel;
      const auto shows = [&](const char* text) { return panel.compare(0, std::strlen(text), text) == 0; };
      if (shows("RibbonErr")) {
        ASSERT_NO_FATAL_FAILURE(Act(*printer_, {"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"}));
      } else if (shows("Paper Jam") || shows("No Paper")) {
        ASSERT_NO_FATAL_FAILURE(Act(*printer_, {"open-cover", "take-out-paper", "thread-paper", "close-cover"}));
      } else {
        FAIL() << "the printer shows \"" << panel << "\"";
      }
    }
    FAIL() << "still not ready after three rounds of a person's help: " << Panel();
  }

  void TearDown() override { printer_.reset(); }

  static inline vcpu::Nanos moments_[kMoments] = {};
  static inline std::string images_[kMoments];

  std::unique_ptr<board::Printer> printer_;
  std::string dir_;
};

TEST_P(NewRibbonSetUpStopped, NeverShowsRibbonEndAndSetsTheNewRibbonUp) {
  const std::string stop =
      std::string(StopName(StopAt(GetParam()))) + " " + Seconds(moments_[GetParam()]) + " after the close";
  SCOPED_TRACE(stop);
  ASSERT_NO_FATAL_FAILURE(StartAgain());

  RibbonEndWatch watch(printer_->board().cpu());
  std::vector<std::string> shown;
  Recover(&shown);
  EXPECT_EQ(watch.seen(), 0u) << "Ribbon End set: 0x" << std::hex << watch.seen();
  if (HasFatalFailure()) return;
  std::string how = shown.empty() ? "by itself" : "after a person's help for";
  for (size_t i = 0; i < shown.size(); ++i) how += (i == 0 ? " \"" : ", \"") + shown[i] + "\"";
  std::printf("%s: ready %s\n", stop.c_str(), how.c_str());
  EXPECT_EQ(g_cRftagMng.getRemaining(), fwtest::PrintsTheRibbonHolds(printer_->board().ribbon()));
}

INSTANTIATE_TEST_SUITE_P(Moments, NewRibbonSetUpStopped, ::testing::Range(0, kMoments));

// Stops and set-ups around a ribbon's end. A ribbon of two prints that has
// printed a 6x4, which keeps the rest of its set for another, has one print
// on its count and less than a set left to unwind. It is stopped while ready
// and with its cover open; its last 6x4 is stopped as it prints, and once
// Ribbon End shows; then the ribbon is put back, or a new one put in, and
// that set-up stopped. Started again, the printer is followed as a person
// follows it: each time doing what the program's line for the error shown
// asks, by what the printer shows, not by what the world knows. A used-up
// ribbon ends at Ribbon End, and a rewind error it showed does not come back
// once it is put back; a new ribbon is never shown as ended. Then the new
// ribbon prints the next page, which alone is counted.
constexpr uint32_t kShortRibbonPrints = 2;
constexpr uint32_t kNextRibbonPrints = 4;
constexpr uint32_t kStatusYellow = 0x63;
constexpr uint32_t kStatusOvercoat = 0x69;
constexpr uint32_t kStatusPageEnd = 0x6C;
constexpr uint8_t kGroupOperator = 0x06;
constexpr uint8_t kDetailNoPaper = 0x07;
constexpr const char* kNewRibbon = "new ribbon";
constexpr const char* kRibbonBack = "ribbon back";

enum class From {
  kOneLeft,       // stopped while ready with the last print left
  kCoverOpen,     // stopped with the cover open on it, then closed
  kLastPage,      // stopped as the last 6x4 prints, at a printer status
  kEnded,         // stopped once Ribbon End shows after it
  kPutBackSetUp,  // the ended ribbon put back, stopped in its set-up
  kNewSetUp,      // a new ribbon put in, stopped in its set-up
};

struct Row {
  const char* what;
  From from;
  Stop stop;
  uint32_t at = 0;  // kLastPage: the status; the set-ups: eighths of the set-up's time
};

constexpr Row kRows[] = {
    {"a SIGTERM while ready with the last print left", From::kOneLeft, Stop::kSigterm},
    {"a kill with the cover open on the last print left, then the cover closed", From::kCoverOpen, Stop::kKill},
    {"a kill as the last page prints its yellow", From::kLastPage, Stop::kKill, kStatusYellow},
    {"a kill as the last page prints its overcoat", From::kLastPage, Stop::kKill, kStatusOvercoat},
    {"a SIGTERM as the last page ends", From::kLastPage, Stop::kSigterm, kStatusPageEnd},
    {"a kill once Ribbon End shows", From::kEnded, Stop::kKill},
    {"a kill early in the set-up of the ribbon put back", From::kPutBackSetUp, Stop::kKill, 1},
    {"a SIGTERM midway through the set-up of the ribbon put back", From::kPutBackSetUp, Stop::kSigterm, 4},
    {"a SIGTERM early in a new ribbon's set-up", From::kNewSetUp, Stop::kSigterm, 1},
    {"a kill late in a new ribbon's set-up", From::kNewSetUp, Stop::kKill, 7},
};
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

uint8_t ShownGroup() { return static_cast<uint8_t>(GetStatusItem(kStatusItemErrorGroup)); }
uint8_t ShownDetail() { return static_cast<uint8_t>(GetStatusItem(kStatusItemErrorDetail)); }

bool IsRewindError(SdkResultCode code) {
  return code == SDK_RC_RIBBON_REWIND_ERROR || code == SDK_RC_RIBBON_SENSING_ERROR ||
         code == SDK_RC_RIBBON_REWIND_ERROR_2;
}

// Runs until the printer is ready, or has shown an error long enough to
// wait on a person; whether it is ready.
bool ReadyOrWaiting(board::Printer& printer) {
  vcpu::Nanos error_since = vcpu::kNever;
  EXPECT_TRUE(printer.RunUntil(
      [&] {
        if (Idle()) return true;
        if (!ShowsAnError()) error_since = vcpu::kNever;
        if (ShowsAnError() && error_since == vcpu::kNever) error_since = printer.Now();
        return ShowsAnError() && printer.Now() - error_since >= kWaitingForAPerson;
      },
      kStartUpLimit))
      << "neither ready nor waiting: " << Panel();
  return Idle();
}

// A 6x4 a host sends, printed: ready again with it counted.
void PrintASixByFour(board::Printer& printer) {
  const uint32_t total = fwtest::CounterValue(kCounterTotal);
  ASSERT_NO_FATAL_FAILURE(SendPage(printer, photoprint::kSixByFourLines));
  ASSERT_TRUE(
      printer.RunUntil([&] { return Idle() && fwtest::CounterValue(kCounterTotal) == total + 1; }, kStartUpLimit))
      << Panel();
}

class AroundARibbonsEnd : public ::testing::TestWithParam<int> {
 protected:
  // The short ribbon with its last print left, stopped while ready and with
  // its cover open; the same again, its last page stopped at each status of
  // the table and once Ribbon End shows; from there the ribbon put back, and
  // a new one put in, each set-up timed once and then stopped at its
  // moments.
  static void SetUpTestSuite() {
    MakeSuiteBus();
    std::unique_ptr<board::Printer> printer;
    const std::string one_left = testsupport::MakeTempDir("one-left");
    ASSERT_NO_FATAL_FAILURE(LastPrintLeft(one_left, &printer));
    TakeImages(From::kOneLeft, *printer, one_left);
    ASSERT_NO_FATAL_FAILURE(Act(*printer, {"open-cover"}));
    ASSERT_TRUE(printer->RunFor(kWaitingForAPerson));
    TakeImages(From::kCoverOpen, *printer, one_left);
    printer->PowerOff();

    const std::string ended = testsupport::MakeTempDir("last-page");
    ASSERT_NO_FATAL_FAILURE(LastPrintLeft(ended, &printer));
    ASSERT_NO_FATAL_FAILURE(SendPage(*printer, photoprint::kSixByFourLines));
    for (int row = 0; row < kRowCount; ++row) {
      if (kRows[row].from != From::kLastPage) continue;
      ASSERT_TRUE(
          printer->RunUntil([&] { return GetStatusItem(kStatusItemPrinterStatus) == kRows[row].at; }, kStartUpLimit))
          << kRows[row].what;
      ASSERT_TRUE(printer->RunFor(kSecond));
      TakeImage(row, *printer, ended);
    }
    ASSERT_TRUE(printer->RunUntil([] { return ShowsAnError() && fwtest::RibbonEndCode() != 0; }, kStartUpLimit))
        << Panel();
    ASSERT_TRUE(printer->RunFor(kWaitingForAPerson));
    TakeImages(From::kEnded, *printer, ended);
    printer->PowerOff();
    printer.reset();

    ASSERT_NO_FATAL_FAILURE(SetUpStopped(ended, From::kPutBackSetUp,
                                         {"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"}));
    ASSERT_NO_FATAL_FAILURE(SetUpStopped(
        ended, From::kNewSetUp,
        {"open-cover", "take-out-ribbon", "put-in-ribbon new " + std::to_string(kNextRibbonPrints), "close-cover"}));
  }

  // In `dir`, a ready printer whose short ribbon has printed a 6x4 and has
  // its last print left.
  static void LastPrintLeft(const std::string& dir, std::unique_ptr<board::Printer>* printer) {
    CopyState(fwtest::PaperSetOptions().state_dir, dir);
    printer->reset();
    *printer = Boot(dir);
    ASSERT_TRUE((*printer)->RunUntil(Idle, kStartUpLimit));
    ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(**printer, kShortRibbonPrints));
    ASSERT_TRUE((*printer)->RunUntil(Idle, kStartUpLimit)) << Panel();
    ASSERT_NO_FATAL_FAILURE(PrintASixByFour(**printer));
  }

  // The state the row's stop leaves of the printer running in `dir`, and
  // its Total counter then.
  static void TakeImage(int row, board::Printer& printer, const std::string& dir) {
    if (kRows[row].stop == Stop::kSigterm) printer.board().Persist();
    images_[row] = testsupport::MakeTempDir("around-end");
    CopyState(dir, images_[row]);
    totals_[row] = fwtest::CounterValue(kCounterTotal);
  }
  static void TakeImages(From from, board::Printer& printer, const std::string& dir) {
    for (int row = 0; row < kRowCount; ++row) {
      if (kRows[row].from == from) TakeImage(row, printer, dir);
    }
  }

  // On copies of `ended`: once Ribbon End shows, the person's actions; the
  // set-up that follows timed until the printer is ready or waits on a
  // person; then the same again, stopped at the moments of the rows from
  // `from`.
  static void SetUpStopped(const std::string& ended, From from, const std::vector<std::string>& actions) {
    vcpu::Nanos set_up = 0;
    for (int run = 0; run < 2; ++run) {
      const std::string dir = testsupport::MakeTempDir("around-end-run");
      CopyState(ended, dir);
      std::unique_ptr<board::Printer> printer = Boot(dir);
      ASSERT_TRUE(printer->RunUntil([] { return ShowsAnError() && fwtest::RibbonEndCode() != 0; }, kStartUpLimit))
          << Panel();
      ASSERT_NO_FATAL_FAILURE(Act(*printer, actions));
      const vcpu::Nanos closed = printer->Now();
      if (run == 0) {
        ReadyOrWaiting(*printer);
        set_up = printer->Now() - closed;
        continue;
      }
      for (int row = 0; row < kRowCount; ++row) {
        if (kRows[row].from != from) continue;
        ASSERT_TRUE(printer->RunFor(closed + set_up * kRows[row].at / 8 - printer->Now()));
        TakeImage(row, *printer, dir);
      }
    }
  }

  // The printer started on the row's image, run until it has booted.
  void Start() {
    dir_ = testsupport::MakeTempDir("around-end-row");
    CopyState(images_[GetParam()], dir_);
    printer_ = Boot(dir_);
    ASSERT_TRUE(printer_->RunUntil([&] { return printer_->Boots() > 0; }, kSecond));
  }

  // Until the printer is ready, a person doing each time what the program's
  // line for the error shown asks, the ribbon judged as the printer judges
  // it. The SDK's code of each error waited on goes to `shown`, what the
  // person did for it to `done`.
  void Follow(std::vector<SdkResultCode>* shown, std::vector<std::string>* done) {
    for (int round = 0; round < 6; ++round) {
      if (ReadyOrWaiting(*printer_) || HasFailure()) return;
      shown->push_back(SdkStatus(*printer_));
      const std::string line = board::PersonsActionsFor(printer_->board().model(), ShownGroup(), ShownDetail(), false);
      const auto asks = [&](const char* action) { return line.find(action) != std::string::npos; };
      if (asks("put-in-ribbon new")) {
        done->push_back(kNewRibbon);
        ASSERT_NO_FATAL_FAILURE(PutInNewRibbon(*printer_, kNextRibbonPrints));
      } else if (asks("put-in-ribbon back")) {
        done->push_back(kRibbonBack);
        ASSERT_NO_FATAL_FAILURE(Act(*printer_, {"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"}));
      } else if (asks("thread-paper")) {
        done->push_back("paper threaded");
        ASSERT_NO_FATAL_FAILURE(Act(*printer_, {"open-cover"}));
        if (!printer_->board().paper_path().Empty()) {
          ASSERT_NO_FATAL_FAILURE(Act(*printer_, {"take-out-paper"}));
        }
        ASSERT_TRUE(printer_->RunUntil([] { return ShownGroup() == kGroupOperator && ShownDetail() == kDetailNoPaper; },
                                       kStartUpLimit))
            << Panel();
        ASSERT_NO_FATAL_FAILURE(Act(*printer_, {"thread-paper", "close-cover"}));
      } else {
        FAIL() << "the printer shows \"" << Panel() << "\": " << line;
      }
    }
    FAIL() << "still not ready after six rounds of a person's help: " << Panel() << "; shown "
           << ::testing::PrintToString(*shown);
  }

  void TearDown() override { printer_.reset(); }

  static inline std::string images_[kRowCount];
  static inline uint32_t totals_[kRowCount] = {};

  std::unique_ptr<board::Printer> printer_;
  std::string dir_;
};

TEST_P(AroundARibbonsEnd, AUsedUpRibbonEndsAtRibbonEndANewOneIsNeverShownAsEnded) {
  const Row& row = kRows[GetParam()];
  SCOPED_TRACE(row.what);
  ASSERT_NO_FATAL_FAILURE(Start());
  if (row.from == From::kCoverOpen) {
    ASSERT_TRUE(printer_->RunFor(kWaitingForAPerson));
    ASSERT_NO_FATAL_FAILURE(Act(*printer_, {"close-cover"}));
  }
  RibbonEndWatch watch(printer_->board().cpu());
  std::vector<SdkResultCode> shown;
  std::vector<std::string> done;
  ASSERT_NO_FATAL_FAILURE(Follow(&shown, &done));
  const std::string story = "shown " + ::testing::PrintToString(shown) + ", done " + ::testing::PrintToString(done);
  std::printf("%s: %s\n", row.what, story.c_str());

  if (row.from == From::kNewSetUp) {
    EXPECT_EQ(watch.seen(), 0u) << "Ribbon End set: 0x" << std::hex << watch.seen();
    EXPECT_EQ(std::count(done.begin(), done.end(), kNewRibbon), 0) << story;
  } else {
    // Ribbon End asked for a new ribbon, once; a put-back ribbon never
    // showed a rewind error again.
    const auto fresh = std::find(done.begin(), done.end(), kNewRibbon);
    ASSERT_NE(fresh, done.end()) << story;
    EXPECT_EQ(std::count(done.begin(), done.end(), kNewRibbon), 1) << story;
    EXPECT_EQ(shown[fresh - done.begin()], SDK_RC_RIBBON_END) << story;
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
      if (done[i] == kRibbonBack) {
        EXPECT_FALSE(IsRewindError(shown[i + 1])) << story;
      }
    }
  }
  ASSERT_NO_FATAL_FAILURE(PrintASixByFour(*printer_));
  EXPECT_EQ(fwtest::CounterValue(kCounterTotal), totals_[GetParam()] + 1);
  // The count tells what the new ribbon holds: all but the 6x4 just printed,
  // less a set where a set-up stopped late had read one past its first.
  EXPECT_EQ(g_cRftagMng.getRemaining(), fwtest::PrintsTheRibbonHolds(printer_->board().ribbon()));
  if (row.from != From::kNewSetUp) {
    EXPECT_EQ(g_cRftagMng.getRemaining(), kNextRibbonPrints - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, AroundARibbonsEnd, ::testing::Range(0, kRowCount));

}  // namespace

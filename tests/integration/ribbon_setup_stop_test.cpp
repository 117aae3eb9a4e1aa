// A ribbon printed to its end, a new one put in, and the printer stopped at
// 30 moments spread evenly over the whole set-up that follows the closed
// cover (some 1.3 s apart), from just after the close to ready: by the printer
// program's SIGTERM (its state saved at that moment) or a kill (the world
// as last saved, up to half a second before). Started again, the printer
// never shows Ribbon End for the new ribbon: it sets the ribbon up by
// itself, or once a person has done what its panel asks (a ribbon left
// loose put back, paper cut short threaded again), and reads ready with
// none of the ribbon's prints booked but for the set the start-up's set-up
// reads when the stopped one had given up its set already (a ribbon's first
// set given up is the one it carries for that). One run through the set-up leaves the
// state of every moment; a power cut in this process leaves what a SIGTERM
// leaves (the world where it stands, no write cut short).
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

#include "firmware/core/eep_param.h"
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
constexpr uint32_t kOneSet = 2;  // prints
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

// The new ribbon's set-up has given up the set it read: the ribbon whose
// UID is kept is the one in the printer, and "Skipped:" counts the set.
bool NewRibbonsSetGivenUp(board::Board& board) {
  uint8_t kept[6] = {};
  EepParamAt(kEepSlotRibbonTagUid)->Read(kept);
  const auto& uid = board.rfid().Tag().uid;
  return std::equal(kept, kept + sizeof kept, uid.begin()) && fwtest::CounterValue(kCounterSkipped) != 0;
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

class NewRibbonSetUpStopped : public ::testing::TestWithParam<int> {
 protected:
  // The printer whose ribbon was printed to its end, switched off; the time
  // the new ribbon's set-up takes, from the close to ready; then the same
  // set-up again, its state directory taken at each moment as the stop
  // leaves it.
  static void SetUpTestSuite() {
    bus_ = testsupport::MakeTempDir("setup-stop-bus", "/tmp");
    ::setenv("PRINTER_USB_BUS", bus_.c_str(), 1);
    ::setenv("WIN32_MUTEX_DIR", bus_.c_str(), 1);
    ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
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
      set_given_up_[moment] = NewRibbonsSetGivenUp(printer->board());
      images_[moment] = testsupport::MakeTempDir("setup-stopped");
      CopyState(dir, images_[moment]);
    }
  }

  // A printer on a state directory, on the suite's bus, paused before its
  // start.
  static std::unique_ptr<board::Printer> Boot(const std::string& dir) { return fwtest::BootPublishedOn(dir, bus_); }

  // A person's actions, a few seconds of the printer's time apart; the
  // printer paused right after the last.
  static void Act(board::Printer& printer, const std::vector<std::string>& lines) {
    board::Person person(printer.board());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i != 0) {
        ASSERT_TRUE(printer.RunFor(kPersonsPace));
      }
      const board::Person::Result result = person.Act(lines[i]);
      ASSERT_TRUE(result.done) << lines[i] << ": " << result.text;
    }
  }

  static void PutInNewRibbon(board::Printer& printer, uint32_t prints) {
    Act(printer, {"open-cover", "take-out-ribbon", "put-in-ribbon new " + std::to_string(prints), "close-cover"});
  }

  // The old ribbon's last print, a 6x8 a host sends; then the printer shows
  // Ribbon End.
  static void PrintTheLastPage(board::Printer& printer) {
    const photoprint::RgbImage page = photoprint::MakePhoto(photoprint::kPageWidth, photoprint::kSixByEightLines);
    photoprint::HostClient host;
    std::string error;
    const auto give_up = [end = std::chrono::steady_clock::now() + std::chrono::seconds(120)] {
      return std::chrono::steady_clock::now() > end;
    };
    {
      fwtest::BackgroundRun run(printer, 0);
      ASSERT_TRUE(host.Open(give_up, &error) && host.AwaitReady(give_up, &error) &&
                  host.StartPage(photoprint::kSixByEightLines, &error) && host.MakePageData(page, &error) &&
                  host.SendPageData(&error))
          << error;
    }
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
      EXPECT_NE(SdkStatus(), SDK_RC_RIBBON_END) << "the host reads Ribbon End; the panel shows " << panel;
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

  // The SDK's code for the printer's status as a host reads it, the printer
  // running meanwhile.
  SdkResultCode SdkStatus() {
    fwtest::BackgroundRun run(*printer_, 0);
    SdkResultCode rc = 0xFFFF;
    if (pxrusb_open(&rc) != 1) return rc;
    BYTE list[PXRUSB_MAX_PRINTERS];
    if (pxrusb_listupPrinter(list) == 1 && pxrusb_selectPrinter(list[0], &rc) == list[0]) rc = hosttest::StatusCode();
    pxrusb_close();
    return rc;
  }

  void TearDown() override { printer_.reset(); }

  static inline std::string bus_;
  static inline vcpu::Nanos moments_[kMoments] = {};
  static inline std::string images_[kMoments];
  static inline bool set_given_up_[kMoments] = {};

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
  EXPECT_EQ(g_cRftagMng.getRemaining(), kNewRibbonPrints - (set_given_up_[GetParam()] ? kOneSet : 0));
}

INSTANTIATE_TEST_SUITE_P(Moments, NewRibbonSetUpStopped, ::testing::Range(0, kMoments));

}  // namespace

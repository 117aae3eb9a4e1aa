// Interruptions at evenly spread moments of what a printer does, on the
// printer booted in this process: a power cut, the printer program's
// SIGTERM (it saves its state and ends; the next run starts on the same
// directory) and a SIGKILL (the next run starts on the state directory as its
// files stood at that moment; in a first start-up the printer program itself
// runs and is killed), during a new printer's first start-up, a 6x4 print, a
// 6x8 print and, on the 5360, a 6x8 slit down the middle. After each the printer
// comes back ready, by itself or once a person has done what its panel asks
// (cleared and threaded the paper, put the ribbon back, switched it off and
// on), nothing it had written is lost, the next print works, and its print
// counters, the ribbon's remaining prints and its logs agree.
//
// The moments are spread evenly over the scenario with a fixed seed, the
// kinds of interruption taking turns: SWEEP_MOMENTS (default 6) and
// SWEEP_SEED (default 1) choose them, and scripts/sweep-interruptions.sh runs
// a longer sweep. A first start-up counts from power-on; a print from its
// start (the printer status 0x61) to ready. The host's exchanges before a
// print run with virtual time paced to the wall clock, so each print starts
// at much the same moment of the printer's own time, and its moments fall
// within a few tens of milliseconds of the same place.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/error_log.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/print_log.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/rftag_mng.h"
#include "platform/cpu/bus.h"
#include "platform/harness/person.h"
#include "tests/support/child_program.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dirs.h"
#include "tools/photo_print/host_client.h"
#include "tools/photo_print/photo.h"

namespace {

namespace fs = std::filesystem;
using vcpu::kMilli;
using vcpu::kSecond;

enum class Stop { kPowerCut, kSigterm, kSigkill };
constexpr Stop kStops[] = {Stop::kPowerCut, Stop::kSigterm, Stop::kSigkill};
constexpr int kStopKinds = sizeof kStops / sizeof kStops[0];

const char* StopName(Stop stop) {
  switch (stop) {
    case Stop::kPowerCut: return "power cut";
    case Stop::kSigterm: return "SIGTERM";
    default: return "SIGKILL";
  }
}

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

const int kMoments = std::max(1, EnvNumber("SWEEP_MOMENTS", 6));
const unsigned kSeed = static_cast<unsigned>(EnvNumber("SWEEP_SEED", 1));

constexpr vcpu::Nanos kStartUpLimit = 300 * kSecond;
constexpr vcpu::Nanos kPrintLimit = 600 * kSecond;
// How long a printer shows an error before it counts as waiting for a
// person, and how long a person takes for each action.
constexpr vcpu::Nanos kWaitingForAPerson = 5 * kSecond;
constexpr vcpu::Nanos kPersonsPace = 4 * kSecond;
constexpr uint32_t kStatusError = 0x11;
constexpr uint32_t kStatusPrintStart = 0x61;
constexpr uint32_t kStatusReady = 0x00;

// Ready with no action left to run.
bool Idle() { return fwtest::ApplicationReady() && g_ulPendingActions[0] == 0 && g_ulPendingActions[1] == 0; }

uint32_t PrinterStatus() { return GetStatusItem(kStatusItemPrinterStatus); }

std::string Seconds(vcpu::Nanos time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(time) / static_cast<double>(kSecond));
  return text;
}

// Runs the printer on a thread of its own, paced to the wall clock times
// `speed` (0: as fast as it goes), until stopped, or until the virtual time
// in `pause_at` (when given), where it pauses.
class Runner {
 public:
  Runner(board::Printer& printer, double speed, const std::atomic<vcpu::Nanos>* pause_at = nullptr)
      : printer_(printer), pause_at_(pause_at) {
    printer_.SetSpeed(speed);
    thread_ = std::thread([this] {
      constexpr vcpu::Nanos kSlice = 10 * kMilli;
      while (!stop_) {
        const vcpu::Nanos now = printer_.Now();
        const vcpu::Nanos pause = pause_at_ != nullptr ? pause_at_->load() : vcpu::kNever;
        if (now >= pause || !printer_.RunFor(std::min(kSlice, pause - now))) break;
      }
      paused_ = true;
    });
  }
  ~Runner() {
    stop_ = true;
    thread_.join();
    printer_.SetSpeed(0);
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The run ended by itself: at the pause time, or the board halted.
  bool Paused() const { return paused_; }

 private:
  board::Printer& printer_;
  const std::atomic<vcpu::Nanos>* pause_at_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::thread thread_;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Watches the printer status from the printer's own events, every 100 us of
// virtual time: notes when a print starts, and then either the moment the
// runners are to pause at, `offset` later, or when the printer reads ready
// again.
class PrintWatch {
 public:
  static constexpr vcpu::Nanos kToTheEnd = vcpu::kNever;
  static constexpr vcpu::Nanos kNotYet = vcpu::kNever;
  PrintWatch(vcpu::Cpu& cpu, vcpu::Nanos offset) : cpu_(cpu), offset_(offset) { Sample(); }
  ~PrintWatch() { cpu_.Cancel(event_); }
  PrintWatch(const PrintWatch&) = delete;
  PrintWatch& operator=(const PrintWatch&) = delete;

  vcpu::Nanos start() const { return start_; }
  vcpu::Nanos end() const { return end_; }
  std::atomic<vcpu::Nanos> pause_at{vcpu::kNever};

 private:
  void Sample() {
    const uint32_t status = PrinterStatus();
    if (start_ == kNotYet && status == kStatusPrintStart) {
      start_ = cpu_.Now();
      if (offset_ != kToTheEnd) {
        pause_at = start_ + offset_;
        return;
      }
    }
    if (start_ != kNotYet && status == kStatusReady) {
      end_ = cpu_.Now();
      return;
    }
    event_ = cpu_.ScheduleIn(
        100 * vcpu::kMicro, [this] { Sample(); }, true);
  }

  vcpu::Cpu& cpu_;
  vcpu::Nanos offset_;
  vcpu::EventId event_;
  std::atomic<vcpu::Nanos> start_{kNotYet};
  std::atomic<vcpu::Nanos> end_{kNotYet};
};

// What a printer holds that its state directory must keep: the serial
// flash, both EEPROMs and the ribbon's tag, and its world (where the paper,
// the ribbon and the parts stand).
struct Held {
  std::vector<uint8_t> flash;
  std::vector<uint8_t> eeprom;
  std::vector<uint8_t> main_pcb;
  board::RfTag tag;
  bool ribbon_in = false;
  board::Ribbon::Spec ribbon;
  double paper_edge = 0.0;
  double paper_web = 0.0;
  std::vector<board::PaperPath::Piece> pieces;
  double cam = 0.0;
  double cutter = 0.0;
};

std::vector<uint8_t> EepromBytes(const board::MicrowireEeprom& part) {
  std::vector<uint8_t> bytes(part.size());
  for (uint32_t i = 0; i < part.size(); ++i) bytes[i] = part.Byte(i);
  return bytes;
}

Held TakeHeld(board::Board& b) {
  Held held;
  held.flash = b.spi_flash().Contents(0, board::SpiNorFlash::kSize);
  held.eeprom = EepromBytes(b.eeproms().eeprom());
  held.main_pcb = EepromBytes(b.eeproms().main_pcb());
  held.tag = b.rfid().Tag();
  held.ribbon_in = b.ribbon().Loaded();
  if (held.ribbon_in) held.ribbon = b.ribbon().Now();
  held.paper_edge = b.paper_path().LeadingEdge();
  held.paper_web = b.paper_path().WebLength();
  held.pieces = b.paper_path().Pieces();
  held.cam = b.mechanics().Position(board::Mechanics::Part::kCam);
  held.cutter = b.mechanics().Position(board::Mechanics::Part::kCutter);
  return held;
}

// The first address where two images differ, as text ("" when equal).
std::string FirstDifference(const std::vector<uint8_t>& was, const std::vector<uint8_t>& is) {
  if (was.size() != is.size()) return "of another size";
  const auto at = std::mismatch(was.begin(), was.end(), is.begin());
  if (at.first == was.end()) return "";
  char text[64];
  std::snprintf(text, sizeof text, "from 0x%06zX on", static_cast<size_t>(at.first - was.begin()));
  return text;
}

// The stores the printer writes, and with `world` where the parts stand (a
// kill may lose the last moments of motion, as a power cut would).
void ExpectKept(const Held& was, const Held& is, bool world) {
  EXPECT_EQ(FirstDifference(was.flash, is.flash), "") << "the serial flash";
  EXPECT_EQ(FirstDifference(was.eeprom, is.eeprom), "") << "the EEPROM";
  EXPECT_EQ(FirstDifference(was.main_pcb, is.main_pcb), "") << "the main board's EEPROM";
  EXPECT_EQ(was.tag.uid, is.tag.uid);
  for (uint32_t block = 0; block < board::RfTag::kBlocks; ++block) {
    EXPECT_EQ(was.tag.Word(block), is.tag.Word(block)) << "block " << block << " of the ribbon's tag";
  }
  if (!world) return;
  ASSERT_EQ(was.ribbon_in, is.ribbon_in);
  if (was.ribbon_in) {
    EXPECT_DOUBLE_EQ(was.ribbon.supply_mm, is.ribbon.supply_mm);
    EXPECT_DOUBLE_EQ(was.ribbon.wound_mm, is.ribbon.wound_mm);
    EXPECT_DOUBLE_EQ(was.ribbon.slack_mm, is.ribbon.slack_mm);
    EXPECT_DOUBLE_EQ(was.ribbon.supply_turn, is.ribbon.supply_turn);
  }
  EXPECT_DOUBLE_EQ(was.paper_edge, is.paper_edge);
  EXPECT_DOUBLE_EQ(was.paper_web, is.paper_web);
  ASSERT_EQ(was.pieces.size(), is.pieces.size());
  for (size_t i = 0; i < was.pieces.size(); ++i) {
    EXPECT_DOUBLE_EQ(was.pieces[i].tail, is.pieces[i].tail);
    EXPECT_DOUBLE_EQ(was.pieces[i].head, is.pieces[i].head);
  }
  EXPECT_DOUBLE_EQ(was.cam, is.cam);
  EXPECT_DOUBLE_EQ(was.cutter, is.cutter);
}

// What a person does for what the printer's panel shows: takes the paper
// out and threads it again for a paper jam or missing paper, puts the ribbon
// back for a ribbon that cannot be set up, switches the printer off and on
// for a mechanism that did not confirm its move (only a start clears that
// error); nothing for anything else.
constexpr char kSwitchOffAndOn[] = "switch-off-and-on";
std::vector<std::string> PersonsActions(const std::string& panel) {
  const auto shows = [&](const char* text) { return panel.compare(0, std::strlen(text), text) == 0; };
  if (shows("Paper Jam") || shows("No Paper") || shows("Take Out Paper")) {
    return {"open-cover", "take-out-paper", "thread-paper", "close-cover"};
  }
  if (shows("RibbonErr")) return {"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"};
  if (shows("Mecha Error")) return {kSwitchOffAndOn};
  return {};
}

// The newest record of the print log (which a start-up clears to zeros);
// null when it holds none.
const uint8_t* NewestPrintLogRecord() {
  const uint8_t* newest = nullptr;
  for (uint32_t n = 0;; ++n) {
    uint32_t address = 0;
    if (g_cLogMng.GetRecordAddress(n, &address) != 0) return newest;
    const auto* record = static_cast<const uint8_t*>(board::BusToHost(address, sizeof(SPrintLogRecord)));
    if (std::all_of(record, record + sizeof(SPrintLogRecord), [](uint8_t byte) { return byte == 0; })) return newest;
    newest = record;
  }
}

// The counts that must agree: the "Total" counter's print units and the
// ribbon's remaining prints, as the printer keeps them.
struct Counts {
  uint32_t total = 0;
  uint32_t remaining = 0;
};

Counts ReadCounts() { return {fwtest::CounterValue(kCounterTotal), g_cRftagMng.getRemaining()}; }

// An error the printer showed a person: its panel text and its group and
// detail as the host reads them.
struct Shown {
  std::string panel;
  uint32_t group;
  uint32_t detail;
};

struct Scenario {
  const char* name;
  uint32_t lines;  // of the page printed; 0: a new printer's first start-up
  uint16_t slit;   // dots across, 0: none
};

// The page printed after each interruption.
constexpr uint32_t kNextPageLines = photoprint::kSixByFourLines;
constexpr uint32_t kPrintLogTotal = 48;      // u32: the "Total" counter
constexpr uint32_t kPrintLogRemaining = 56;  // u16: the ribbon's remaining prints
constexpr uint32_t kOneSet = 2;              // prints

class Interrupted : public ::testing::TestWithParam<int> {
 protected:
  // Sets up what the suite's moments start from (a new printer for a first
  // start-up, a ready one for a print) and measures the scenario
  // uninterrupted.
  static void Prepare(const Scenario& scenario) {
    scenario_ = scenario;
    bus_ = testsupport::MakeTempDir("sweep-bus", "/tmp");
    ::setenv("PRINTER_USB_BUS", bus_.c_str(), 1);
    ::setenv("WIN32_MUTEX_DIR", bus_.c_str(), 1);
    ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
    new_image_ = fwtest::NewPrinterOptions().state_dir;
    ready_image_ = testsupport::MakeTempDir("sweep-ready");
    CopyState(new_image_, ready_image_);
    std::unique_ptr<board::Printer> printer = Boot(ready_image_);
    ASSERT_TRUE(printer->RunUntil(Idle, kStartUpLimit));
    duration_ = printer->Now();
    ASSERT_TRUE(printer->RunFor(kSecond));
    start_counts_ = ReadCounts();
    printer->PowerOff();
    printer.reset();
    if (scenario.lines == 0) return;

    const std::string dir = testsupport::MakeTempDir("sweep-reference");
    CopyState(ready_image_, dir);
    printer = Boot(dir);
    ASSERT_TRUE(printer->RunUntil(Idle, kStartUpLimit));
    start_counts_ = ReadCounts();
    PrintWatch watch(printer->board().cpu(), PrintWatch::kToTheEnd);
    ASSERT_TRUE(SendPage(*printer, scenario.lines, watch));
    {
      Runner run(*printer, 0);
      ASSERT_TRUE(
          WaitFor([&] { return watch.end() != PrintWatch::kNotYet || run.Paused(); }, std::chrono::seconds(600)));
    }
    ASSERT_NE(watch.end(), PrintWatch::kNotYet) << "the print did not end";
    duration_ = watch.end() - watch.start();
    ASSERT_TRUE(printer->RunUntil(Idle, kPrintLimit));
    const Counts after = ReadCounts();
    EXPECT_EQ(start_counts_.remaining - after.remaining, after.total - start_counts_.total) << "uninterrupted";
  }

  static void CopyState(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
  }

  // A printer on a state directory, on the suite's bus, paused before its
  // start.
  static std::unique_ptr<board::Printer> Boot(const std::string& dir) { return fwtest::BootPublishedOn(dir, bus_); }

  // A host opens the printer and sends a page of that many lines (slit as
  // the scenario slits), its exchanges paced to the wall clock; the printer
  // is paused again once the page is in, or earlier at the watch's pause
  // time. Whether the page went through.
  static bool SendPage(board::Printer& printer, uint32_t lines, const PrintWatch& watch) {
    const auto give_up = [end = std::chrono::steady_clock::now() + std::chrono::seconds(120)] {
      return std::chrono::steady_clock::now() > end;
    };
    const photoprint::RgbImage page = photoprint::MakePhoto(photoprint::kPageWidth, lines);
    photoprint::HostClient host;
    host.SetSlit(lines == scenario_.lines ? scenario_.slit : 0);
    std::string error;
    bool sent = false;
    {
      Runner run(printer, 1.0, &watch.pause_at);
      sent = host.Open(give_up, &error) && host.AwaitReady(give_up, &error) &&
             host.StartPage(uint16_t(page.height), &error);
    }
    // The host makes the page data meanwhile; the printer waits for it.
    sent = sent && host.MakePageData(page, &error);
    if (sent) {
      Runner run(printer, 1.0, &watch.pause_at);
      sent = host.SendPageData(&error);
    }
    EXPECT_TRUE(sent) << error;
    return sent;
  }

  void TearDown() override { printer_.reset(); }

  // This test's moment: one of `kMoments` evenly spread over the scenario,
  // at a place within its stretch that the seed chooses.
  vcpu::Nanos Moment() const {
    std::mt19937 random(kSeed * 7919u + static_cast<unsigned>(GetParam()));
    const double within = std::uniform_real_distribution<double>(0.1, 0.9)(random);
    return static_cast<vcpu::Nanos>(static_cast<double>(duration_) * (GetParam() + within) / kMoments);
  }
  Stop Kind() const { return kStops[GetParam() % kStopKinds]; }

  // Interrupts the paused printer; a program that ended starts again on its
  // state directory, which must hold everything the printer held (a killed
  // one on a copy of the directory as its files stood).
  void Interrupt(Stop stop) {
    if (stop == Stop::kPowerCut) {
      printer_->board().RequestReset("power cut");
      return;
    }
    const Held held = TakeHeld(printer_->board());
    if (stop == Stop::kSigterm) {
      printer_->PowerOff();
    } else {
      const std::string killed = testsupport::MakeTempDir("sweep-killed");
      CopyState(dir_, killed);
      dir_ = killed;
    }
    printer_.reset();
    printer_ = Boot(dir_);
    ExpectKept(held, TakeHeld(printer_->board()), stop == Stop::kSigterm);
  }

  // The printer program on this test's directory, killed by its own
  // SIGKILL at `moment` of its virtual time; then the printer in this
  // process on what the program left.
  void RunProgramKilledAt(vcpu::Nanos moment) {
    char after[32];
    std::snprintf(after, sizeof after, "%.9f", static_cast<double>(moment) / static_cast<double>(kSecond));
    testsupport::ChildOptions options;
    options.settings = {"PRINTER_USB_BUS=" + testsupport::MakeTempDir("sweep-program-bus")};
    testsupport::ChildProgram program({FWMAIN, "--state", dir_, "--kill-after", after}, options);
    ASSERT_GT(program.pid(), 0) << FWMAIN;
    const int status = program.Wait(std::chrono::seconds(600));
    ASSERT_EQ(status, -SIGKILL) << "the program ended with status " << status;
    printer_ = Boot(dir_);
  }

  // Runs until the printer is ready, by itself or after a person has done
  // what its panel asks; each error the person was shown goes to `shown`.
  void Recover(std::vector<Shown>* shown) {
    board::Person person(printer_->board());
    for (int round = 0; round < 3; ++round) {
      vcpu::Nanos error_since = vcpu::kNever;
      const bool ready = printer_->RunUntil(
          [&] {
            if (Idle()) return true;
            const bool waiting = PrinterStatus() == kStatusError;
            if (!waiting) error_since = vcpu::kNever;
            if (waiting && error_since == vcpu::kNever) error_since = printer_->Now();
            return waiting && printer_->Now() - error_since >= kWaitingForAPerson;
          },
          kStartUpLimit);
      ASSERT_TRUE(ready) << "neither ready nor waiting: " << fwtest::PanelLine();
      if (Idle()) return;
      std::string panel = fwtest::PanelLine();
      panel.erase(panel.find_last_not_of(' ') + 1);
      shown->push_back({panel, GetStatusItem(kStatusItemErrorGroup), GetStatusItem(kStatusItemErrorDetail)});
      const std::vector<std::string> actions = PersonsActions(panel);
      ASSERT_FALSE(actions.empty()) << "the printer shows \"" << panel << "\", which no person can clear";
      for (const std::string& line : actions) {
        if (line == kSwitchOffAndOn) {
          printer_->board().RequestReset("switched off and on");
        } else {
          const board::Person::Result result = person.Act(line);
          ASSERT_TRUE(result.done) << line << ": " << result.text;
        }
        ASSERT_TRUE(printer_->RunFor(kPersonsPace));
      }
    }
    FAIL() << "still not ready after three rounds of a person's help: " << fwtest::PanelLine();
  }

  // The next page prints through a host.
  void PrintNext() {
    before_next_ = ReadCounts();
    PrintWatch watch(printer_->board().cpu(), PrintWatch::kToTheEnd);
    ASSERT_TRUE(SendPage(*printer_, kNextPageLines, watch));
    ASSERT_TRUE(printer_->RunUntil([&] { return watch.end() != PrintWatch::kNotYet; }, kPrintLimit))
        << fwtest::PanelLine();
    ASSERT_TRUE(printer_->RunUntil(Idle, kPrintLimit)) << fwtest::PanelLine();
  }

  // The print counters, the ribbon's remaining prints and the logs agree.
  void ExpectAgreement(const std::vector<Shown>& shown) {
    const Counts counts = ReadCounts();
    // Each print counted was charged to the ribbon, and so was each set it
    // gave up unprinted (a set-up read it, a stopped print took it), also
    // where a stop cut a set-up or a page's ribbon moves short: the count
    // reads what the ribbon holds.
    const int64_t delivered = static_cast<int64_t>(counts.total) - start_counts_.total;
    const int64_t charged = static_cast<int64_t>(start_counts_.remaining) - counts.remaining;
    EXPECT_GT(delivered, 0);
    EXPECT_GE(charged, delivered) << "print units counted " << delivered << ", prints charged " << charged;
    const uint32_t held = fwtest::PrintsTheRibbonHolds(printer_->board().ribbon());
    EXPECT_EQ(counts.remaining, held);

    // The last print's record in the print log, with the counts at its start.
    const uint8_t* record = NewestPrintLogRecord();
    ASSERT_NE(record, nullptr) << "the print is in the print log";
    uint32_t logged_total = 0;
    uint16_t logged_remaining = 0;
    std::memcpy(&logged_total, record + kPrintLogTotal, sizeof logged_total);
    std::memcpy(&logged_remaining, record + kPrintLogRemaining, sizeof logged_remaining);
    EXPECT_EQ(logged_total, before_next_.total);
    EXPECT_EQ(logged_remaining, static_cast<uint16_t>(before_next_.remaining));

    // Each error a person was shown is in the error log.
    uint32_t logged = 0;
    g_cErrorLog.GetCount(&logged);
    for (const Shown& error : shown) {
      bool found = false;
      for (uint32_t n = 0; n < logged && !found; ++n) {
        uint32_t at = 0;
        if (g_cErrorLog.GetRecord(n, &at) != 0) break;
        SErrorRecord record;
        std::memcpy(&record, board::BusToHost(at, sizeof record), sizeof record);
        found = record.aucStatus[0] == error.group && record.aucStatus[1] == error.detail;
      }
      EXPECT_TRUE(found) << "\"" << error.panel << "\" is not in the error log";
    }

    // Switched off and on, the printer reads the same counts, less what its
    // set-up gave up of the ribbon.
    printer_->PowerOff();
    printer_.reset();
    printer_ = Boot(dir_);
    ASSERT_TRUE(printer_->RunUntil(Idle, kStartUpLimit)) << fwtest::PanelLine();
    const Counts again = ReadCounts();
    EXPECT_EQ(again.total, counts.total);
    EXPECT_EQ(counts.remaining - again.remaining, held - fwtest::PrintsTheRibbonHolds(printer_->board().ribbon()));
  }

  // One moment of the sweep: the scenario up to the moment, the
  // interruption, the printer back, the next print and the agreement.
  void Sweep() {
    const vcpu::Nanos moment = Moment();
    const Stop stop = Kind();
    SCOPED_TRACE(std::string(scenario_.name) + ", " + StopName(stop) + " " + Seconds(moment) + " into it");
    dir_ = testsupport::MakeTempDir("sweep-state");
    const bool program_killed = scenario_.lines == 0 && stop == Stop::kSigkill;
    if (program_killed) {
      CopyState(new_image_, dir_);
      RunProgramKilledAt(moment);
      if (HasFatalFailure()) return;
    } else if (scenario_.lines == 0) {
      CopyState(new_image_, dir_);
      printer_ = Boot(dir_);
      ASSERT_TRUE(printer_->RunFor(moment));
    } else {
      CopyState(ready_image_, dir_);
      printer_ = Boot(dir_);
      ASSERT_TRUE(printer_->RunUntil(Idle, kStartUpLimit));
      PrintWatch watch(printer_->board().cpu(), moment);
      ASSERT_TRUE(SendPage(*printer_, scenario_.lines, watch));
      {
        Runner run(*printer_, 0, &watch.pause_at);
        ASSERT_TRUE(WaitFor([&] { return run.Paused(); }, std::chrono::seconds(600)));
      }
      ASSERT_NE(watch.start(), PrintWatch::kNotYet) << "the print started";
      ASSERT_EQ(printer_->Now(), watch.pause_at.load());
    }
    if (!program_killed) Interrupt(stop);
    if (HasFatalFailure()) return;
    std::vector<Shown> shown;
    Recover(&shown);
    if (HasFatalFailure()) return;
    std::string how = shown.empty() ? "by itself" : "after a person's help for";
    for (size_t i = 0; i < shown.size(); ++i) how += (i == 0 ? " \"" : ", \"") + shown[i].panel + "\"";
    std::printf("%s, %s %s into it: ready %s\n", scenario_.name, StopName(stop), Seconds(moment).c_str(), how.c_str());
    PrintNext();
    if (HasFatalFailure()) return;
    ExpectAgreement(shown);
  }

  static inline Scenario scenario_ = {};
  static inline std::string bus_;
  static inline std::string new_image_;
  static inline std::string ready_image_;
  static inline vcpu::Nanos duration_ = 0;
  static inline Counts start_counts_;

  std::unique_ptr<board::Printer> printer_;
  std::string dir_;
  Counts before_next_;
};

class FirstStartUpInterrupted : public Interrupted {
 protected:
  static void SetUpTestSuite() { Prepare({"a new printer's first start-up", 0, 0}); }
};
TEST_P(FirstStartUpInterrupted, ComesBackAndPrints) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(Moments, FirstStartUpInterrupted, ::testing::Range(0, kMoments));

class SixByFourInterrupted : public Interrupted {
 protected:
  static void SetUpTestSuite() { Prepare({"a 6x4 print", photoprint::kSixByFourLines, 0}); }
};
TEST_P(SixByFourInterrupted, ComesBackAndPrints) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(Moments, SixByFourInterrupted, ::testing::Range(0, kMoments));

class SixByEightInterrupted : public Interrupted {
 protected:
  static void SetUpTestSuite() { Prepare({"a 6x8 print", photoprint::kSixByEightLines, 0}); }
};
TEST_P(SixByEightInterrupted, ComesBackAndPrints) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(Moments, SixByEightInterrupted, ::testing::Range(0, kMoments));

// A print killed half-way leaves its paper in the path. The printer
// program, started again on what the kill left, says which jam it shows and
// what a person does about it, in their order: the paper taken out, the
// path found empty, the paper threaded again. Done so, the printer is
// ready. Its quiet console holds the program's own lines alone.
class KilledMidPrint : public Interrupted {
 protected:
  static void SetUpTestSuite() { Prepare({"a 6x4 print", photoprint::kSixByFourLines, 0}); }
};

TEST_F(KilledMidPrint, TheProgramSaysWhatAPersonDoesAboutTheJamAndIsReadyOnceDone) {
  dir_ = testsupport::MakeTempDir("killed-mid-print");
  CopyState(ready_image_, dir_);
  printer_ = Boot(dir_);
  ASSERT_TRUE(printer_->RunUntil(Idle, kStartUpLimit));
  PrintWatch watch(printer_->board().cpu(), duration_ / 2);
  ASSERT_TRUE(SendPage(*printer_, scenario_.lines, watch));
  {
    Runner run(*printer_, 0, &watch.pause_at);
    ASSERT_TRUE(WaitFor([&] { return run.Paused(); }, std::chrono::seconds(600)));
  }
  const std::string killed = testsupport::MakeTempDir("killed-mid-print");
  CopyState(dir_, killed);  // the files as a kill leaves them
  printer_.reset();

  testsupport::ChildProgram program({FWMAIN, "--state", killed, "--quiet"});
  const auto says = [&](const std::string& text) {
    return hosttest::PollUntil([&] { return program.Out().find(text) != std::string::npos; },
                               std::chrono::seconds(120));
  };
  ASSERT_TRUE(says(": shows Paper Jam ")) << program.Out() << program.Err();
  const std::string out = program.Out();
  const std::string jam = out.substr(out.find(": shows Paper Jam "));
  EXPECT_EQ(jam.substr(jam.find("): ") + 3, jam.find('\n') - jam.find("): ") - 3),
            "take the paper out, let the printer find the path empty (it then shows No Paper), then thread it: "
            "open-cover, take-out-paper, and once it shows No Paper thread-paper, close-cover");
  program.Say("open-cover");
  program.Say("take-out-paper");
  ASSERT_TRUE(says(": shows No Paper (error 0x0607): ")) << program.Out();
  program.Say("thread-paper");
  program.Say("close-cover");
  ASSERT_TRUE(says(": ready at ")) << program.Out();
  EXPECT_LT(program.Out().find(": closed the front cover"), program.Out().find(": ready at "));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  const std::string own = "fwmain" + std::to_string(fwtest::BuildModel()) + ": ";
  std::istringstream lines(program.Out());
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.compare(0, own.size(), own), 0) << line;
}

#if !MODEL_5310
class SlitJobInterrupted : public Interrupted {
 protected:
  static void SetUpTestSuite() { Prepare({"a 6x8 slit down the middle", photoprint::kSixByEightLines, 922}); }
};
TEST_P(SlitJobInterrupted, ComesBackAndPrints) { Sweep(); }
INSTANTIATE_TEST_SUITE_P(Moments, SlitJobInterrupted, ::testing::Range(0, kMoments));
#endif

}  // namespace

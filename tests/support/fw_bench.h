// Test benches for firmware code on the simulated board.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/harness/harness.h"

namespace fwtest {

// The model of the firmware the test program runs.
int BuildModel();
// The booted firmware's application stands in its idle ready state.
bool ApplicationReady();
// A board of that model on erased parts that keeps nothing when it goes,
// with the histories that tests read kept (the bench options below build on
// it).
board::BoardOptions ErasedBoardOptions();
// Options of a board for that model on a state directory of the test's own
// (removed when the test ends) that holds a formatted board: EEPROMs
// formatted and the factory flash, as the first start-up leaves them. The
// formatted board is made once per build.
board::BoardOptions BenchOptions();
// The formatted board as a printer ready to print leaves the factory: the
// paper loaded up to the cut line and taken as set ("Rollback Flag   " 0),
// a new 6x8 ribbon in place. Made once per build.
board::BoardOptions PaperSetOptions();
// The same on erased parts, for the tests of a first start-up.
board::BoardOptions FirstStartOptions();
// A printer as the factory ships it (platform/harness/factory.h): a serial
// number of its own, 6-inch paper threaded, a new 6x8 ribbon with 750 prints.
// Made once per build.
board::BoardOptions NewPrinterOptions();

// Runs a piece of firmware code in a kernel task (the application task's
// priority) on the firmware's own kernel configuration, with the start-up
// task's early work done first (counter, bus windows, static
// initialisation; the low-level drivers stay unopened). The board stays for
// inspection afterwards.
class TaskBench {
 public:
  explicit TaskBench(board::BoardOptions options = BenchOptions());
  ~TaskBench();

  // Runs the static initialisation and pauses before the body, so that the
  // test can set conditions on the board as start-up left it.
  [[nodiscard]] bool Initialise();
  // Runs body to its end; false if the static initialisation did not end,
  // or the body did not end within `limit` of its start. A bench runs one
  // body after the other.
  [[nodiscard]] bool Run(std::function<void()> body, vcpu::Nanos limit = 60 * vcpu::kSecond);
  // Goes on with a body that had not ended (after the test changed inputs);
  // whether it ended.
  bool RunMore(vcpu::Nanos limit);
  bool Done() const;
  // Gives the task a body that the test then runs the printer for (with
  // RunFor, or a BackgroundRun); the body runs again after a board reset.
  void Begin(std::function<void()> body);
  board::Board& board() { return printer_->board(); }
  board::Printer& printer() { return *printer_; }

 private:
  KernelConfig config_;
  std::unique_ptr<board::Printer> printer_;
};

// Runs a printer's firmware on a thread of its own, so that the test thread
// can act as the USB host meanwhile. Virtual time is paced to the wall clock
// times `speed` (0: as fast as it goes). The printer must be paused when the
// run starts, and is paused again (at the end of a slice) once it stops.
class BackgroundRun {
 public:
  BackgroundRun(board::Printer& printer, double speed);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  void Stop();

 private:
  board::Printer& printer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs a paused printer until `done` holds, for at most `timeout_ms` of wall
// time: what comes from the cable's side takes wall time, which virtual time
// does not wait for.
bool RunUntilFromCable(board::Printer& printer, const std::function<bool()>& done, int timeout_ms = 10000,
                       vcpu::Nanos slice = vcpu::kMilli);

// The whole firmware on the simulated board.
std::unique_ptr<board::Printer> BootPrinter(board::BoardOptions options = BenchOptions());
// The whole firmware of that model on the state directory `dir` as it
// stands, its USB device published on the bus directory `bus_dir`; paused
// before its start.
std::unique_ptr<board::Printer> BootPublishedOn(const std::string& dir, const std::string& bus_dir);
// Virtual time enough for a start-up to reach the main loop, a first one
// too (it formats the EEPROMs and tunes the head voltage).
constexpr vcpu::Nanos kStartUpLimit = 120 * vcpu::kSecond;

// The virtual time f takes.
template <class F>
vcpu::Nanos Duration(F f) {
  const vcpu::Nanos start = vcpu::TheCpu().Now();
  f();
  return vcpu::TheCpu().Now() - start;
}

// Console lines without the carriage returns the port adds.
std::string ConsoleText(board::Board& b);

}  // namespace fwtest

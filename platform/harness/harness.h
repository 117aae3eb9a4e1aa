// Runs the firmware on the simulated board in virtual time, in-process: the
// programs fwmain5360/fwmain5310 and the integration tests use it. The
// firmware boots on the first run, and a board reset reboots it at once with
// its persistent state kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/board/board.h"
#include "platform/cpu/vcpu.h"
#include "platform/kernel/kernel.h"

namespace board {

class Printer {
 public:
  // Throws StateError when the board's state directory cannot be used.
  Printer(const KernelConfig& firmware, BoardOptions options);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  Board& board() { return *board_; }
  vcpu::Nanos Now() const { return vcpu::TheCpu().Now(); }

  // Runs the firmware for `duration` of virtual time, or until Interrupt.
  // Returns false when the board halted (the firmware then stays stopped).
  // The world as it moved is saved when due (Board::SaveWorldIfDue).
  bool RunFor(vcpu::Nanos duration);
  // Runs until `done` holds (checked every `slice`) or `limit` has passed;
  // returns whether it held.
  bool RunUntil(const std::function<bool()>& done, vcpu::Nanos limit, vcpu::Nanos slice = vcpu::kMilli);
  // Runs until the console shows `text` (after what it showed at the call).
  bool RunUntilConsole(const std::string& text, vcpu::Nanos limit);

  // Paces virtual time to the wall clock (0: as fast as possible).
  void SetSpeed(double speed) { vcpu::TheCpu().SetRealTime(speed); }

  // From any thread: a RunFor under way returns soon (also from a paced
  // sleep), and every later one at once.
  void Interrupt();
  // Stops the firmware and saves the board's state; throws StateError when
  // a file cannot be saved.
  void PowerOff();

  // Called at each reset of the board, before the firmware boots again, with
  // the moment and the reset source's name (Board::RequestReset).
  void OnRestart(std::function<void(vcpu::Nanos at, const std::string& why)> restarted) {
    restarted_ = std::move(restarted);
  }

  int Boots() const { return boots_; }
  bool Halted() const { return halted_; }
  const std::string& HaltReason() const { return halt_reason_; }
  const std::string& LastResetReason() const { return last_reset_; }

 private:
  void Boot();
  void StopFirmware();
  bool Run(vcpu::Nanos duration);

  const KernelConfig& firmware_;
  std::unique_ptr<Board> board_;
  bool running_ = false;
  bool halted_ = false;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> awaiting_pause_{false};  // RunFor waits for the firmware to pause
  int boots_ = 0;
  std::string halt_reason_;
  std::string last_reset_;
  std::function<void(vcpu::Nanos at, const std::string& why)> restarted_;
};

// What the printer shows, as a host reads it: its status code, the group
// and detail of the error it shows, and its panel's first line.
struct PrinterShows {
  uint8_t status = 0;
  uint8_t error_group = 0;
  uint8_t error_detail = 0;
  std::string panel;
};

// The printer program fwmainNNNN (--help tells its options); a state
// directory that holds no printer yet first goes through the factory
// (factory.h). Exits 0 when
// the set virtual time is reached or on SIGINT or SIGTERM, 1 when the board
// halts or its state cannot be used or saved, 2 for a wrong command line.
// `shows` reads what the firmware shows, which a host on the bus then sees;
// the program says when the printer is ready, and what a person must do
// when it shows an error and waits.
int RunPrinterProgram(int argc, char** argv, const KernelConfig& firmware, int model,
                      const std::function<PrinterShows()>& shows);

}  // namespace board

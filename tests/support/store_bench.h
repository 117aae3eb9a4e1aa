// A bench for firmware that works on the flash stores: its task starts as
// the start-up task does (drivers open, every object built; then the
// microsecond time base and the EEPROM's firmware version as the start-up
// sequence has them), then runs the jobs the test hands it, one at a time. A board reset (a power cut) starts
// the task again, which then waits for the next job; one board serves a
// whole test program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/harness/harness.h"
#include "tests/support/fw_bench.h"

namespace fwtest {

class StoreBench {
 public:
  explicit StoreBench(board::BoardOptions options = ErasedBoardOptions());
  ~StoreBench();

  // Runs a job in the firmware's task; false when it did not end within
  // the limit or the board reset meanwhile.
  [[nodiscard]] bool Run(const std::function<void()>& job, vcpu::Nanos limit = 600 * vcpu::kSecond);
  // Resets the board and waits until the firmware is built again.
  [[nodiscard]] bool Reboot();
  // After a reset the firmware started by itself: waits until it is built.
  [[nodiscard]] bool WaitForStart(int boots_before);
  board::Board& board() { return printer_->board(); }
  board::Printer& printer() { return *printer_; }

 private:
  std::unique_ptr<board::Printer> printer_;
};

// Sweeps power cuts over a flash store operation. The operation runs once
// uncut, which counts its flash operations (erases and page programs);
// then, for each cut point n (all of them, or an even spread of at most
// `max_cuts` that keeps the first and last two), the flash and both EEPROM
// parts are put back as they were, the firmware restarted, the power cut
// after n operations, and `check(n)` run in the firmware as the restart
// after the cut left it. `check` also runs after the uncut run with n equal
// to the count. Returns the number of flash operations of the uncut run.
uint32_t SweepFlashCuts(StoreBench& bench, const std::function<void()>& operation,
                        const std::function<void(uint32_t cut)>& check, uint32_t max_cuts = 64);

}  // namespace fwtest

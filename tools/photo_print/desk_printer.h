// A printer of the build's model as it leaves the factory, booted in this
// process on a USB bus of its own, which the host libraries of this process
// then use. Its firmware runs on a thread of its own as fast as it goes; the
// cable holds it to the wall clock only while it waits on the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/harness/harness.h"
#include "tools/photo_print/status_watch.h"

namespace photoprint {

class DeskPrinter {
 public:
  // Makes a new printer in a new folder (its state directory and its bus,
  // removed at the end) and boots it, paused, its status watched. Throws
  // when there is no folder or the factory or the board cannot use it.
  DeskPrinter();
  ~DeskPrinter();
  DeskPrinter(const DeskPrinter&) = delete;
  DeskPrinter& operator=(const DeskPrinter&) = delete;

  // Runs the firmware on its thread until Pause, which leaves it paused.
  void Run();
  void Pause();
  // The virtual time at the end of the latest slice run, from any thread.
  vcpu::Nanos VirtualNow() const { return now_.load(); }
  bool Halted() const { return halted_.load(); }
  // Its status code's changes, from its boot on.
  StatusWatch& status() { return *status_; }

  // While paused: the printer and its world.
  board::Printer& printer() { return *printer_; }

 private:
  // The printer's folder: made first, gone last.
  struct Scratch {
    Scratch();
    ~Scratch();
    std::string path;
  } scratch_;
  std::unique_ptr<board::Printer> printer_;
  std::unique_ptr<StatusWatch> status_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> halted_{false};
  std::atomic<vcpu::Nanos> now_{0};
};

}  // namespace photoprint

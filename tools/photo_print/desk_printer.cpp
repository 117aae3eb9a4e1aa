/*
 * Builds a printer in a temporary folder and steps its firmware on a worker thread. Construction
 * makes the folder, the printer's state and the booted board in that order, and leaves it paused.
 * Run starts the worker and Pause joins it, so other threads may touch the board only while
 * paused; atomics carry time and halt across.
 */
#include "tools/photo_print/desk_printer.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "firmware/app/kernel_cfg.h"
#include "firmware/base/model.h"
#include "platform/harness/factory.h"

namespace photoprint {

DeskPrinter::Scratch::Scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/photo-print-XXXXXX";
  // mkdtemp fills in the X's in this buffer, so the path is taken only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder for a new printer in " + pattern);
  path = pattern;
}

DeskPrinter::Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

DeskPrinter::DeskPrinter() {
  const std::string state = scratch_.path + "/state";
  const std::string bus = scratch_.path + "/bus";
  // The host libraries find the printer on this bus and keep their named
  // mutexes beside it, away from any other program's.
  ::setenv("PRINTER_USB_BUS", bus.c_str(), 1);
  ::setenv("WIN32_MUTEX_DIR", bus.c_str(), 1);
  board::FactoryOrder order;
  order.model = PRINTER_MODEL;
  order.state_dir = state;
  order.usb_bus_dir = bus;
  board::MakeNewPrinter(g_KernelConfig, order);
  board::BoardOptions options;
  options.model = PRINTER_MODEL;
  options.state_dir = state;
  options.publish_usb = true;
  options.usb_bus_dir = bus;
  printer_ = std::make_unique<board::Printer>(g_KernelConfig, options);
  printer_->SetSpeed(0);
  // The board boots at its first run, which clears the events it had.
  printer_->RunFor(0);
  status_ = std::make_unique<StatusWatch>(printer_->board().cpu());
}

// The worker uses the members, so it must end before they go; destroying a joinable std::thread
// would also terminate the program.
DeskPrinter::~DeskPrinter() { Pause(); }

void DeskPrinter::Run() {
  // After a halt the thread stays joinable, so Run does nothing until Pause has joined it.
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] {
    constexpr vcpu::Nanos kSlice = 10 * vcpu::kMilli;
    while (!stop_.load()) {
      // stop_ is read only between slices: Pause waits out the current 10 ms of virtual time.
      const bool running = printer_->RunFor(kSlice);
      now_ = printer_->Now();
      if (!running) {
        halted_ = true;
        break;
      }
    }
  });
}

void DeskPrinter::Pause() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace photoprint

// The whole firmware booted on a board published on a bus of its own, with a
// raw host on the cable to talk to it.
#pragma once

#include <memory>
#include <string>

#include "tests/support/fw_bench.h"
#include "tests/support/usb_raw_host.h"

namespace fwtest {

class CabledPrinter {
 public:
  // A board of `options` on the printer's own bus; paused before its start.
  explicit CabledPrinter(board::BoardOptions options);
  ~CabledPrinter();
  CabledPrinter(const CabledPrinter&) = delete;
  CabledPrinter& operator=(const CabledPrinter&) = delete;

  // Runs the printer until the cable has enumerated its device and its
  // application is ready, within `limit` of its time, and opens the host on
  // it; whether all went so. The printer is paused afterwards: the test runs
  // it on (a BackgroundRun) while it acts as the host.
  [[nodiscard]] bool Start(vcpu::Nanos limit = 180 * vcpu::kSecond);

  board::Printer& printer() { return *printer_; }
  RawUsbHost& host() { return *host_; }

 private:
  std::string bus_;
  std::unique_ptr<board::Printer> printer_;
  std::unique_ptr<RawUsbHost> host_;
};

}  // namespace fwtest

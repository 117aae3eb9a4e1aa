// One printer program as a child process: boots the firmware of its model on
// the simulated board and publishes the printer on the bus of
// PRINTER_USB_BUS; its console goes to console.out (its error output to
// console.err) in its state directory.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_program.h"

namespace hosttest {

class PrinterProcess {
 public:
  PrinterProcess(const char* program, std::string stateDir, std::vector<std::string> options = {})
      : program_(program), stateDir_(std::move(stateDir)), options_(std::move(options)) {}
  ~PrinterProcess() { Stop(); }

  bool Start() {
    // Paced: the tests wait on the wall clock (the tools' restart waits and
    // polls), where an unpaced printer would only burn a core.
    std::vector<std::string> words = {program_, "--state", stateDir_, "--speed", "20"};
    words.insert(words.end(), options_.begin(), options_.end());
    testsupport::ChildOptions options;
    options.log = stateDir_ + "/console";
    run_ = std::make_unique<testsupport::ChildProgram>(words, options);
    return run_->pid() > 0;
  }

  // As pulling the cable: the device leaves the bus with the process, which
  // saves its state. A program that does not end within 10 s is killed and
  // the test fails.
  void Stop() {
    if (!run_) return;
    run_->Signal(SIGTERM);
    EXPECT_EQ(run_->Wait(std::chrono::seconds(10)), 0) << program_ << " did not end cleanly";
    run_.reset();
  }

 private:
  std::string program_;
  std::string stateDir_;
  std::vector<std::string> options_;
  std::unique_ptr<testsupport::ChildProgram> run_;
};

}  // namespace hosttest

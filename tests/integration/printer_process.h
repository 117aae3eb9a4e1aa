// One printer program as a child process: boots the firmware of its model on
// the simulated board and publishes the printer on the bus of
// PRINTER_USB_BUS; its console goes to console.log in its state directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/integration/poll_until.h"

extern char** environ;

namespace hosttest {

class PrinterProcess {
 public:
  PrinterProcess(const char* program, std::string stateDir, std::vector<std::string> options = {})
      : program_(program), stateDir_(std::move(stateDir)), options_(std::move(options)) {}
  ~PrinterProcess() { Stop(); }

  bool Start() {
    const std::string log = stateDir_ + "/console.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // No person acts on it: its input is empty.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Paced: the tests wait on the wall clock (the tools' restart waits and
    // polls), where an unpaced printer would only burn a core.
    std::vector<std::string> args = {program_, "--state", stateDir_, "--speed", "20"};
    args.insert(args.end(), options_.begin(), options_.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = -1;
    return spawned == 0;
  }

  // As pulling the cable: the device leaves the bus with the process, which
  // saves its state. A program that does not end within 10 s is killed and
  // the test fails.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = PollUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(10));
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << program_ << " did not end cleanly";
    pid_ = -1;
  }

 private:
  std::string program_;
  std::string stateDir_;
  std::vector<std::string> options_;
  pid_t pid_ = -1;
};

}  // namespace hosttest

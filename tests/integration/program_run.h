// One run of a printer program as a child process, as a person runs it at
// a terminal: its standard output and error in files, its standard input a
// pipe the test writes a person's actions into.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/poll_until.h"

namespace hosttest {

// What Wait answers for a program that did not end in time.
constexpr int kTimedOut = -1000;
// The unprivileged user a run as nobody takes.
constexpr uid_t kNobody = 65534;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramRun {
 public:
  // as_nobody: as an unprivileged user when the test runs as root (root
  // writes into a read-only directory).
  ProgramRun(const std::string& program, const std::vector<std::string>& args, const std::string& log,
             bool as_nobody = false)
      : out_(log + ".out"), err_(log + ".err") {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int input[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe for the program's input";
    const bool drop = as_nobody && ::geteuid() == 0;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out);
    ::close(err);
    ::close(input[0]);
    input_ = input[1];
  }
  ~ProgramRun() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(input_);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }
  bool Shows(const std::string& text) const { return Out().find(text) != std::string::npos; }
  void Signal(int signal) { ::kill(pid_, signal); }
  // A line on the program's standard input.
  void Say(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  bool Running() { return !ended_ && !Reap(WNOHANG); }

  // The exit status, -N when signal N ended it, kTimedOut (and killed) when
  // it has not ended within `limit`.
  int Wait(Clock::duration limit = std::chrono::seconds(60)) {
    if (!PollUntil([&] { return ended_ || Reap(WNOHANG); }, limit)) {
      ::kill(pid_, SIGKILL);
      Reap(0);
      return kTimedOut;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
  }

 private:
  bool Reap(int options) {
    if (::waitpid(pid_, &status_, options) != pid_) return false;
    ended_ = true;
    return true;
  }

  std::string out_;
  std::string err_;
  int input_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

}  // namespace hosttest

// A program run as a child of the test, as a person runs it at a terminal:
// its standard input a pipe the test writes a person's lines into, its
// standard output and error in files the test reads while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/poll_until.h"

namespace testsupport {

// What Wait answers for a program that did not end in time.
constexpr int kTimedOut = -1000;
// The unprivileged user a run as nobody takes.
constexpr uid_t kNobody = 65534;

// A file's whole contents ("" when it cannot be read).
std::string ReadFile(const std::string& path);

struct ChildOptions {
  // Its standard output goes to <log>.out, its error output to <log>.err;
  // by default in a folder of the test's own.
  std::string log;
  // NAME=VALUE settings put into the test's environment for it.
  std::vector<std::string> settings;
  // Its current directory; by default the test's.
  std::string dir;
  // As an unprivileged user when the test runs as root (root writes into a
  // read-only directory).
  bool as_nobody = false;
};

class ChildProgram {
 public:
  // Starts words[0] with the words as its arguments.
  explicit ChildProgram(std::vector<std::string> words, const ChildOptions& options = {});
  // A child the test left running is killed.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // -1 when it could not be started.
  pid_t pid() const { return pid_; }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }
  bool Shows(const std::string& text) const { return Out().find(text) != std::string::npos; }
  void Signal(int signal);
  // A line on its standard input.
  void Say(const std::string& line);
  bool Running();

  // The next line of its standard output, once it has written it; "" when
  // it ended or `limit` passed first.
  std::string ReadLine(hosttest::Clock::duration limit = std::chrono::seconds(10));
  // Reads its output line by line up to a line that begins with `prefix`;
  // false when it ended or `limit` passed first.
  bool AwaitLine(const std::string& prefix, hosttest::Clock::duration limit = std::chrono::minutes(5));

  // The exit status, -N when signal N ended it, kTimedOut (and killed) when
  // it has not ended within `limit`.
  int Wait(hosttest::Clock::duration limit = std::chrono::seconds(60));

 private:
  bool Reap(int options);
  // The next whole line of its output not read yet, if there is one.
  bool TakeLine(std::string* line);

  std::string out_;
  std::string err_;
  int input_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  size_t read_ = 0;  // how much of its output the lines taken cover
};

}  // namespace testsupport

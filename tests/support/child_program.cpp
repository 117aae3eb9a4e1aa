/*
 * Starts a program with fork and execve, feeds it through a pipe and collects its output in two
 * files. The reading calls poll: each round asks whether the child has ended, then rereads the
 * output file and takes whole lines from where the last one stopped. Once the child is reaped its
 * status is kept and its pid is left alone, as the system may give that number to another process.
 */
#include "tests/support/child_program.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dirs.h"

extern char** environ;

namespace testsupport {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ChildProgram::ChildProgram(std::vector<std::string> words, const ChildOptions& options) {
  const std::string log = options.log.empty() ? MakeTempDir("child-program") + "/program" : options.log;
  out_ = log + ".out";
  err_ = log + ".err";
  std::vector<std::string> environment = options.settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    bool replaced = false;
    for (const std::string& own : options.settings) {
      // The compared part includes the '=': for PATH=/x it is the five characters PATH=, which
      // match PATH=/bin but not PATHEXT=1.
      const size_t name = own.find('=') + 1;
      replaced |= setting.compare(0, name, own, 0, name) == 0;
    }
    if (!replaced) environment.push_back(setting);
  }
  // All that the child uses is made before it forks: after the fork it only
  // moves descriptors, changes its user or folder and runs the program.
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  for (std::string& setting : environment) envp.push_back(setting.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const char* dir = options.dir.empty() ? nullptr : options.dir.c_str();
  // Only root can change its user, so for other users as_nobody has no effect.
  const bool drop = options.as_nobody && ::geteuid() == 0;
  // The copies dup2 makes lack the close-on-exec flag, so the program keeps just those. An
  // inherited write end of its own input pipe would keep it from ever seeing end of input.
  const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int input[2] = {-1, -1};
  if (out >= 0 && err >= 0 && ::pipe2(input, O_CLOEXEC) == 0) pid_ = ::fork();
  if (pid_ == 0) {
    // The groups go before the user, since after setuid the process may no longer change them.
    if (::dup2(input[0], STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        (dir != nullptr && ::chdir(dir) != 0) ||
        (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  for (const int end : {out, err, input[0]}) {
    if (end >= 0) ::close(end);
  }
  input_ = input[1];
  if (pid_ < 0) {
    // Not started: it reads as a program that could not be run.
    ended_ = true;
    // Wait then answers 127, as it does when execve fails in the child.
    status_ = W_EXITCODE(127, 0);
  }
}

ChildProgram::~ChildProgram() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    // Waits without WNOHANG, so that the killed child does not stay behind as a zombie.
    Reap(0);
  }
  if (input_ >= 0) ::close(input_);
}

void ChildProgram::Signal(int signal) {
  if (!ended_) ::kill(pid_, signal);
}

void ChildProgram::Say(const std::string& line) {
  const std::string text = line + "\n";
  EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size())) << line;
}

bool ChildProgram::Running() { return !ended_ && !Reap(WNOHANG); }

std::string ChildProgram::ReadLine(hosttest::Clock::duration limit) {
  std::string line;
  hosttest::PollUntil(
      [&] {
        const bool ended = !Running();  // before the output: what it wrote before its end is read
        return TakeLine(&line) || ended;
      },
      limit);
  return line;
}

bool ChildProgram::AwaitLine(const std::string& prefix, hosttest::Clock::duration limit) {
  bool found = false;
  hosttest::PollUntil(
      [&] {
        const bool ended = !Running();
        // Lines before the match are used up; those after it stay for the next call.
        for (std::string line; !found && TakeLine(&line);) found = line.compare(0, prefix.size(), prefix) == 0;
        return found || ended;
      },
      limit);
  return found;
}

int ChildProgram::Wait(hosttest::Clock::duration limit) {
  if (!hosttest::PollUntil([&] { return !Running(); }, limit)) {
    ::kill(pid_, SIGKILL);
    Reap(0);
    return kTimedOut;
  }
  // An exit with 3 gives 3, an end by SIGKILL gives -9.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
}

bool ChildProgram::Reap(int options) {
  // With WNOHANG waitpid answers 0 while the child still runs, which counts as not reaped.
  if (::waitpid(pid_, &status_, options) != pid_) return false;
  ended_ = true;
  return true;
}

bool ChildProgram::TakeLine(std::string* line) {
  const std::string out = Out();
  // From "ab\ncd" the first call takes "ab" and moves read_ to 3; "cd" is held back until its
  // newline is written.
  const size_t end = out.find('\n', read_);
  if (end == std::string::npos) return false;
  *line = out.substr(read_, end - read_);
  read_ = end + 1;
  return true;
}

}  // namespace testsupport

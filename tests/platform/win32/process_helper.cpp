/*
 * Starts a program with posix_spawn, its standard output on a pipe, and hands that output back
 * line by line. A failed spawn leaves pid_ at -1, which turns Wait and Kill into no-ops. ReadLine
 * keeps the bytes behind a newline in buf_ for the next call.
 */
#include "tests/platform/win32/process_helper.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace w32test {

Child::Child(const std::vector<std::string>& argv) {
  int p[2];
  if (::pipe(p) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  out_ = p[0];
}

Child::~Child() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
  if (out_ >= 0) ::close(out_);
}

std::string Child::ReadLine(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A buffered line is returned before the deadline is looked at, so a time-out of 0 still
    // yields one.
    size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || out_ < 0) return std::string();
    pollfd pf{out_, POLLIN, 0};
    if (::poll(&pf, 1, int(left)) <= 0) continue;
    char tmp[256];
    ssize_t n = ::read(out_, tmp, sizeof tmp);
    if (n <= 0) return std::string();
    buf_.append(tmp, size_t(n));
  }
}

int Child::Wait() {
  if (pid_ <= 0) return -1;
  int st = 0;
  ::waitpid(pid_, &st, 0);
  // The pid may be reused once the child is reaped, so a later Kill must not see it.
  pid_ = -1;
  return st;
}

void Child::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

}  // namespace w32test

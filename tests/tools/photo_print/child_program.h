// A program run as a child of the test: its standard output read line by
// line as it comes (so a test can act at a point the program told), its
// error output kept for the end.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class ChildProgram {
 public:
  // Starts words[0] with the words as its arguments, in the test's
  // environment with the NAME=VALUE `settings` put in.
  explicit ChildProgram(std::vector<std::string> words, const std::vector<std::string>& settings = {}) {
    std::vector<std::string> environment = settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string setting = *entry;
      bool replaced = false;
      for (const std::string& own : settings)
        replaced |= setting.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
      if (!replaced) environment.push_back(setting);
    }
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    for (std::string& setting : environment) envp.push_back(setting.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0) ::_exit(127);
      for (const int end : {out[0], out[1], err[0], err[1]}) ::close(end);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = ::fdopen(out[0], "r");
    err_ = ::fdopen(err[0], "r");
  }
  // A child the test left running is killed.
  ~ChildProgram() {
    if (pid_ > 0) Signal(SIGKILL);
    Wait();
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Reads its output up to a line that begins with `prefix`; false when the
  // output ended first. An empty prefix reads it to its end.
  bool AwaitLine(const std::string& prefix) {
    char* line = nullptr;
    size_t room = 0;
    bool found = false;
    while (!found && out_ != nullptr && ::getline(&line, &room, out_) > 0) {
      out_text_ += line;
      found = !prefix.empty() && std::strncmp(line, prefix.c_str(), prefix.size()) == 0;
    }
    std::free(line);
    return found;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // Reads the rest of its output and waits for its end: its exit code, or
  // -1 when a signal ended it.
  int Wait() {
    if (pid_ <= 0) return -1;
    AwaitLine("");
    for (int c; err_ != nullptr && (c = std::fgetc(err_)) != EOF;) err_text_ += static_cast<char>(c);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
    out_ = err_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
  std::string out_text_;
  std::string err_text_;
};

}  // namespace testsupport

// Runs a helper program with its standard output on a pipe (tests only).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace w32test {

class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  // Next line of the child's output ("" at the end or after the time-out).
  std::string ReadLine(int timeoutMs = 10000);
  int Wait();  // exit status
  void Kill();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
};

}  // namespace w32test

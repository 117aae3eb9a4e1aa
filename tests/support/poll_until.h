// Waits on the wall clock for what the host sees of a printer.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace hosttest {

using Clock = std::chrono::steady_clock;

// Polls until done() holds or the limit has passed; the last answer.
inline bool PollUntil(const std::function<bool()>& done, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace hosttest

// The printer's status code as the printer itself changes it, on its own
// clock: read every millisecond of the printer's time by an event of its
// board, each change kept with the printer's time and the wall-clock time
// the printer reached it at. A host sees a change only at its next poll,
// and the printer's time runs on while the host sleeps: these are the
// moments the printer had.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/cpu/vcpu.h"

namespace photoprint {

constexpr uint32_t kStatusReady = 0x00;

struct StatusChange {
  vcpu::Nanos at;                              // the printer's time
  std::chrono::steady_clock::time_point wall;  // when the printer got there
  uint32_t code;
};

// Of the changes: the first to a busy code at or after `from` (`*busy`)
// and the next one back to ready (`*ready`); false while there is none.
bool BusySpan(const std::vector<StatusChange>& changes, vcpu::Nanos from, size_t* busy, size_t* ready);

class StatusWatch {
 public:
  // Starts reading on the booted printer's CPU; a later boot clears it.
  explicit StatusWatch(vcpu::Cpu& cpu);
  ~StatusWatch();
  StatusWatch(const StatusWatch&) = delete;
  StatusWatch& operator=(const StatusWatch&) = delete;

  std::vector<StatusChange> Changes() const;
  // Waits, while the printer runs on another thread, until the printer
  // came back to ready from a busy span that began at or after `from`;
  // false once `give_up` holds first. The span's changes go to `*busy`
  // and `*ready`.
  bool AwaitSpan(vcpu::Nanos from, const std::function<bool()>& give_up, StatusChange* busy, StatusChange* ready);

 private:
  void Read();

  vcpu::Cpu& cpu_;
  vcpu::EventId event_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StatusChange> changes_;
};

}  // namespace photoprint

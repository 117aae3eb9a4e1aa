/*
 * An event that reschedules itself samples the status code and appends an entry only when the code
 * differs from the last one. AwaitSpan, on another thread, rescans that list with BusySpan until a
 * finished span appears; the mutex guards the list between them.
 */
#include "tools/photo_print/status_watch.h"

#include "firmware/core/status_items.h"

namespace photoprint {
namespace {

constexpr vcpu::Nanos kReadEvery = vcpu::kMilli;
// How often a wait looks at `give_up` while no change comes.
constexpr auto kGiveUpCheck = std::chrono::milliseconds(10);

}  // namespace

// With ready at 0, busy at 5 and ready at 9, `from` 3 gives indexes 1 and 2; `from` 6 skips the
// busy entry and returns false.
bool BusySpan(const std::vector<StatusChange>& changes, vcpu::Nanos from, size_t* busy, size_t* ready) {
  size_t i = 0;
  while (i < changes.size() && (changes[i].at < from || changes[i].code == kStatusReady)) ++i;
  *busy = i;
  while (i < changes.size() && changes[i].code != kStatusReady) ++i;
  *ready = i;
  return i < changes.size();
}

StatusWatch::StatusWatch(vcpu::Cpu& cpu) : cpu_(cpu) { Read(); }

StatusWatch::~StatusWatch() { cpu_.Cancel(event_); }

std::vector<StatusChange> StatusWatch::Changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

bool StatusWatch::AwaitSpan(vcpu::Nanos from, const std::function<bool()>& give_up, StatusChange* busy,
                            StatusChange* ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t b = 0, r = 0;
  while (!BusySpan(changes_, from, &b, &r)) {
    // Called with `mutex_` held, so `give_up` must not call Changes().
    if (give_up()) return false;
    changed_.wait_for(lock, kGiveUpCheck);
  }
  *busy = changes_[b];
  *ready = changes_[r];
  return true;
}

// Rearms itself on each run, leaving in `event_` the pending read that the destructor cancels.
void StatusWatch::Read() {
  const uint32_t code = GetStatusItem(kStatusItemPrinterStatus);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (changes_.empty() || changes_.back().code != code) {
      changes_.push_back({cpu_.Now(), std::chrono::steady_clock::now(), code});
      changed_.notify_all();
    }
  }
  // Quiet: a firmware wait goes on spinning across it.
  event_ = cpu_.ScheduleIn(
      kReadEvery, [this] { Read(); }, true);
}

}  // namespace photoprint

#include "platform/cpu/vcpu.h"

#include <chrono>
#include <cstdio>

namespace vcpu {
namespace {

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Cpu::Cpu() = default;

Cpu g_cpu __attribute__((init_priority(101)));

uint32_t Cpu::AddSlot() {
  slots_.emplace_back();
  return static_cast<uint32_t>(slots_.size() - 1);
}

void Cpu::Push(const Key& key) {
  queue_.emplace_back();
  Place(queue_.size() - 1, key);
  SiftUp(queue_.size() - 1);
}

void Cpu::Cancel(EventId& id) {
  if (id.valid() && id.slot_ < slots_.size() && slots_[id.slot_].seq == id.seq_) {
    Take(slots_[id.slot_].place, id.slot_);
  }
  id = EventId();
}

void Cpu::SiftUp(size_t index) {
  const Key key = queue_[index];
  while (index > 0) {
    const size_t parent = (index - 1) / 2;
    if (!(key < queue_[parent])) break;
    Place(index, queue_[parent]);
    index = parent;
  }
  Place(index, key);
}

void Cpu::SiftDown(size_t index) {
  const Key key = queue_[index];
  const size_t size = queue_.size();
  for (;;) {
    size_t child = 2 * index + 1;
    if (child >= size) break;
    if (child + 1 < size && queue_[child + 1] < queue_[child]) ++child;
    if (!(queue_[child] < key)) break;
    Place(index, queue_[child]);
    index = child;
  }
  Place(index, key);
}

void Cpu::Remove(size_t index) {
  FreeSlot(queue_[index].slot);
  const Key last = queue_.back();
  queue_.pop_back();
  if (index == queue_.size()) return;
  Place(index, last);
  SiftDown(index);
  SiftUp(slots_[last.slot].place);
}

[[gnu::always_inline]] inline void Cpu::RunMark() {
  const Mark mark = mark_;
  mark_ = Mark{};
  SetBoundary();
  ++happenings_;
  spin_ = 0;
  mark.fn(mark.object);
  if (next_event_ <= now_) RunDueEvents();  // what it scheduled for now
}

void Cpu::FullStep(StepKind kind) {
  const Nanos mark = mark_.at;
  if (mark == next_boundary_ && mark < next_event_ && mark < next_pace_ &&
      !attention_.load(std::memory_order_relaxed)) {
    // Most full steps reach the mark with nothing else due then or
    // waiting (an SPI word's end that a poll waits for). The step's quantum
    // reaches it, or QuickStep would have taken the step; the mark ends the
    // spin.
    ++steps_;
    if (kind == StepKind::kWrite || kind == StepKind::kServiceCall) ++happenings_;
    now_ = mark;
    RunMark();
  } else {
    CheckStop();
    ++steps_;
    if (kind == StepKind::kWrite) spin_ = 0;
    if (kind == StepKind::kWrite || kind == StepKind::kServiceCall) ++happenings_;
    Nanos to = now_ + Quantum(kind, spin_);
    const Nanos moment = NextMoment();
    if (to > moment) to = moment > now_ ? moment : now_;
    spin_ += to - now_;
    now_ = to;
    if (input_flag_.load(std::memory_order_acquire)) TakeInput();
    if (now_ >= NextMoment()) RunDue();
  }
  if (Paced() && now_ >= next_pace_) Pace();
  if (irq_pending_) TakeInterrupt();
  CheckStop();
}

void Cpu::RunDue() {
  if (next_event_ <= now_) RunDueEvents();
  if (now_ >= mark_.at) RunMark();
}

void Cpu::RunDueEvents() {
  while (next_event_ <= now_) {
    const uint32_t slot = has_front_ ? front_.slot : queue_.front().slot;
    Slot& s = slots_[slot];
    ++happenings_;
    if (!s.quiet) spin_ = 0;
    if (void (*const invoke)(const void*) = s.invoke) {
      // The callable is copied out before it runs; until then no event takes its slot.
      Take(has_front_ ? kFront : 0, slot);
      invoke(slots_[slot].callable);
    } else {
      std::function<void()> fn = std::move(s.fn);
      Take(has_front_ ? kFront : 0, slot);
      fn();
    }
  }
}

void Cpu::TakeInput() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    batch.swap(input_);
    input_flag_.store(false, std::memory_order_release);
    UpdateAttention();
  }
  spin_ = 0;
  ++happenings_;
  for (auto& fn : batch) fn();
}

void Cpu::TakeInterrupt() {
  if (!irq_entry_) return;
  // Returning from one interrupt lets the next pending one in at once.
  do {
    ++happenings_;
    SetIrqMasked(true);
    irq_entry_();
    SetIrqMasked(false);
  } while (irq_line_);
}

void Cpu::Idle() {
  CheckStop();
  if (input_flag_.load(std::memory_order_acquire)) {
    TakeInput();
  } else if (Paced()) {
    std::unique_lock<std::mutex> lock(input_mutex_);
    const Nanos next = NextMoment();
    bool woke_by_input = false;
    if (next == kNever) {
      input_cv_.wait(lock, [&] { return !input_.empty() || stop_ != StopReason::kNone; });
      woke_by_input = !input_.empty();
    } else {
      const int64_t due_wall = pace_wall_origin_ns_ + static_cast<int64_t>((next - pace_virtual_origin_) / pace_speed_);
      const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due_wall));
      woke_by_input =
          input_cv_.wait_until(lock, deadline, [&] { return !input_.empty() || stop_ != StopReason::kNone; });
    }
    lock.unlock();
    if (woke_by_input) {
      // Outside input lands at the virtual time that matches the wall clock.
      const int64_t elapsed = WallNs() - pace_wall_origin_ns_;
      const Nanos wall_now = pace_virtual_origin_ + static_cast<Nanos>(elapsed > 0 ? elapsed * pace_speed_ : 0);
      if (wall_now > now_) now_ = wall_now < next ? wall_now : next;
      TakeInput();
    } else if (next != kNever) {
      now_ = next;
    }
  } else if (NextMoment() == kNever) {
    RequestStop(StopReason::kHalt, "every context waits and nothing is scheduled");
  } else {
    now_ = NextMoment();
  }
  CheckStop();
  RunDue();
  if (irq_pending_) TakeInterrupt();
  CheckStop();
}

void Cpu::WaitForInterrupt() {
  const bool masked = irq_masked_;
  SetIrqMasked(true);  // the line wakes the processor; the mask decides if it is taken
  while (!irq_line_) Idle();
  SetIrqMasked(masked);
  PollInterrupt();
}

void Cpu::DataAbort(uint32_t address, const char* access) {
  if (data_abort_entry_) {
    ++happenings_;
    spin_ = 0;
    data_abort_entry_(address);
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "data abort: %s at 0x%08X (no device) and no handler", access, address);
  std::fprintf(stderr, "board: %s\n", text);
  RequestStop(StopReason::kHalt, text);
  CheckStop();
}

void Cpu::RequestStop(StopReason reason, const std::string& why) {
  std::lock_guard<std::mutex> lock(input_mutex_);
  if (stop_.load() == StopReason::kNone) {
    stop_text_ = why;
    stop_.store(reason, std::memory_order_release);
    UpdateAttention();
  }
  input_cv_.notify_all();
}

void Cpu::ResetForBoot() {
  queue_.clear();
  has_front_ = false;
  slots_.clear();
  free_head_ = kNoSlot;
  mark_ = Mark{};
  SetNextEvent(kNever);
  irq_line_ = false;
  SetIrqMasked(true);
  irq_entry_ = nullptr;
  data_abort_entry_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    stop_.store(StopReason::kNone);
    UpdateAttention();
  }
  stop_text_.clear();
  spin_ = 0;
  ++happenings_;
  SetWaitingOnHost(false);
}

void Cpu::PowerOn() {
  ResetForBoot();
  now_ = 0;
  steps_ = 0;
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    input_.clear();
    input_flag_.store(false);
    UpdateAttention();
  }
  SetRealTime(0);
}

void Cpu::PostInput(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(input_mutex_);
  input_.push_back(std::move(fn));
  input_flag_.store(true, std::memory_order_release);
  attention_.store(true, std::memory_order_release);
  input_cv_.notify_all();
}

void Cpu::SetRealTime(double speed) {
  speed_ = speed > 0 ? speed : 0;
  StartPacing(PaceSpeed());
}

void Cpu::SetWaitingOnHost(bool waiting) {
  if (waiting == waiting_on_host_) return;
  waiting_on_host_ = waiting;
  const double pace = PaceSpeed();
  if (pace != pace_speed_) StartPacing(pace);
}

// A firmware waiting on a host never runs ahead of the wall clock, whatever
// the speed: a host that is slow to take a reply must not see the firmware's
// time-outs run out faster than they would on the printer.
double Cpu::PaceSpeed() const {
  if (!waiting_on_host_) return speed_;
  return speed_ > 0 && speed_ < 1 ? speed_ : 1;
}

// Pacing starts from the present: time that ran unpaced, or fell behind the
// wall clock, is not made up. A lead over the wall clock is kept and slept
// off at once: a host that turns the pace over and over (each reply it has
// not taken yet) must not let time run ahead of it.
void Cpu::StartPacing(double speed) {
  const int64_t wall = WallNs();
  int64_t origin = wall;
  if (Paced()) {
    const int64_t due = pace_wall_origin_ns_ + static_cast<int64_t>((now_ - pace_virtual_origin_) / pace_speed_);
    if (due > wall) origin = due;
  }
  pace_speed_ = speed;
  pace_virtual_origin_ = now_;
  pace_wall_origin_ns_ = origin;
  SetNextPace(speed > 0 ? now_ : kNever);
}

// Paced in steps of a wall millisecond: a fast pace that slept every
// virtual millisecond would spend its time in the system's timers.
void Cpu::Pace() {
  SetNextPace(now_ + static_cast<Nanos>(kMilli * (pace_speed_ > 1 ? pace_speed_ : 1)));
  const int64_t due_wall = pace_wall_origin_ns_ + static_cast<int64_t>((now_ - pace_virtual_origin_) / pace_speed_);
  if (due_wall <= WallNs()) return;
  std::unique_lock<std::mutex> lock(input_mutex_);
  const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due_wall));
  input_cv_.wait_until(lock, deadline, [&] { return !input_.empty() || stop_ != StopReason::kNone; });
}

}  // namespace vcpu

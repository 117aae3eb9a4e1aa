// The virtual CPU: one processor with virtual time, driven by one host thread
// at a time.
//
// Exactly one context runs firmware code at a time (context.h). Every
// register access and every kernel call is a step point: virtual time
// moves on by a small quantum, due device events run, and a pending, unmasked
// interrupt is taken on the current thread. A context that only reads
// (polls a status bit, spins on a clock) is spinning: its steps grow with the
// time it has spun, never past the next event, so long busy waits stay cheap
// while short ones keep their length.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vcpu {

using Nanos = uint64_t;  // virtual nanoseconds since the board was powered
constexpr Nanos kMicro = 1000;
constexpr Nanos kMilli = 1000 * kMicro;
constexpr Nanos kSecond = 1000 * kMilli;
constexpr Nanos kNever = ~Nanos{0};

// Why the CPU stopped running firmware.
enum class StopReason { kNone, kReset, kHalt };

// Thrown through the firmware's frames when the board resets or halts; only
// the kernel's task entry and the harness catch it.
struct CpuStop {
  StopReason reason;
};

// What a step point is. A write ends a spin; a read or a service call lets
// it grow, a register read (a status bit, a microsecond counter) by at most
// 10 us a step, a kernel service call (the millisecond clock) by at most
// 1 ms, so a short wait behind a long one keeps its length. A held read is
// a register read whose value cannot change before the next event (the
// bus knows when): it takes the whole 10 us at once, still never past the
// next event, so a poll sees a change at the same moment in a few steps.
// A clock read is a service call that only reads the kernel's clock: it
// changes no register, so a poll that reads the clock between its register
// reads still holds. A held clock read follows two clock reads in a row with
// no other step and nothing happening during or between them (the kernel
// tells): the clock changes only at its tick, an event, so it takes the
// whole 1 ms at once, still never past the next event.
enum class StepKind { kRead, kWrite, kServiceCall, kHeldRead, kClockRead, kHeldClockRead };

class EventId {
 public:
  EventId() = default;
  bool valid() const { return seq_ != 0; }

 private:
  friend class Cpu;
  EventId(uint64_t s, uint32_t slot) : seq_(s), slot_(slot) {}
  uint64_t seq_ = 0;
  uint32_t slot_ = 0;
};

class Cpu {
 public:
  Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // --- time and device events (hardware context) ---
  Nanos Now() const { return now_; }
  // Runs fn at virtual time `at` (events at one time run in the order they
  // were scheduled). A quiet event does not end a spin (the kernel tick).
  template <class F>
  EventId Schedule(Nanos at, F&& fn, bool quiet = false) {
    const uint32_t slot = NewSlot();
    Store(slots_[slot], std::forward<F>(fn));
    return Enqueue(at, slot, quiet);
  }
  template <class F>
  EventId ScheduleIn(Nanos delay, F&& fn, bool quiet = false) {
    return Schedule(now_ + delay, std::forward<F>(fn), quiet);
  }
  void Cancel(EventId& id);
  // A device's moment that steps stop at as they do at a (non-quiet) event,
  // kept beside the queue (a serial word's end): at it, after the events due
  // then, fn(object) runs. One at a time: false, and nothing set, while
  // another is set.
  bool SetMark(Nanos at, void (*fn)(void* object), void* object) {
    if (mark_.fn) return false;
    mark_ = Mark{at < now_ ? now_ : at, fn, object};
    SetBoundary();
    return true;
  }
  // Takes away the mark that `object` set, if it is still set.
  void ClearMark(const void* object) {
    if (mark_.fn && mark_.object == object) {
      mark_ = Mark{};
      SetBoundary();
    }
  }

  // --- step points (firmware context) ---
  // The step fast path is always inlined: a compiler that leaves it out of
  // line (clang under the sanitizers) may also link a test's unoptimised copy.
  [[gnu::always_inline]] void Step(StepKind kind) {
    if (!QuickStep(kind)) FullStep(kind);
  }
  // Most steps only move time on: nothing is due, nothing waits. Such a
  // step is taken here; false (and nothing done) when it must be a full one.
  [[gnu::always_inline]] bool QuickStep(StepKind kind) {
    const Nanos spin = kind == StepKind::kWrite ? 0 : spin_;
    const Nanos quantum = Quantum(kind, spin);
    const Nanos to = now_ + quantum;
    if (to < next_boundary_ && !attention_.load(std::memory_order_relaxed)) {
      ++steps_;
      if (kind == StepKind::kWrite || kind == StepKind::kServiceCall) ++happenings_;
      spin_ = spin + quantum;
      now_ = to;
      return true;
    }
    return false;
  }
  // A step that may run events, outside input, pacing or an interrupt: the
  // one QuickStep declined (it would decline again, as nothing changed).
  void FullStep(StepKind kind);
  // Quick steps of one kind until time reaches `until` (a time in the
  // past takes none); false, and that step not taken, at the first that
  // must be a full one.
  [[gnu::always_inline]] bool QuickStepsUntil(StepKind kind, int64_t until) {
    while (static_cast<int64_t>(now_) < until) {
      if (QuickStepRun(kind, until) == 0 && !QuickStep(kind)) return false;
    }
    return true;
  }
  // Step points taken since power-on (for benchmarks and tests).
  uint64_t Steps() const { return steps_; }
  // Counts what can change a device register between two reads of it:
  // events, outside input, interrupts, writes, service calls other than
  // clock reads, and boots.
  uint64_t Happenings() const { return happenings_; }
  // Something a poller may be waiting for happened: end the spin.
  void NoteActivity() { spin_ = 0; }
  // The spin so far, to put back after work that a poller does not wait for
  // (the kernel's tick).
  Nanos Spin() const { return spin_; }
  void SetSpin(Nanos spin) { spin_ = spin; }
  // Throws CpuStop when a reset or halt is pending.
  void CheckStop() const {
    const StopReason reason = stop_.load(std::memory_order_acquire);
    if (reason != StopReason::kNone) throw CpuStop{reason};
  }

  // --- interrupts ---
  // The interrupt controller drives the processor's IRQ line.
  void SetIrqLine(bool asserted) {
    irq_line_ = asserted;
    SetIrqPending();
  }
  bool IrqLine() const { return irq_line_; }
  // The processor's IRQ mask bit (CPSR I) of the running context.
  bool IrqMasked() const { return irq_masked_; }
  void SetIrqMasked(bool masked) {
    irq_masked_ = masked;
    SetIrqPending();
  }
  // Takes a pending interrupt now if the running context lets it in.
  void PollInterrupt() {
    if (irq_pending_) TakeInterrupt();
  }
  // The IRQ exception's vector: the kernel's interrupt entry, or a board
  // port's stub before it. Called with the IRQ masked when the line is
  // asserted and the running context does not mask it.
  using Vector = void (*)();
  void SetIrqEntry(Vector entry) { irq_entry_ = entry; }
  Vector IrqEntry() const { return irq_entry_; }
  // The processor's wait for interrupt: time moves on until the IRQ line is
  // asserted, masked or not; an unmasked interrupt is then taken.
  void WaitForInterrupt();

  // --- data abort: an access that no device answers ---
  // The kernel's exception entry, called in the faulting context with the
  // fault address; when it returns, the access has read 0 and written
  // nothing, and the context goes on behind it.
  void SetDataAbortEntry(void (*entry)(uint32_t address)) { data_abort_entry_ = entry; }
  // Takes the abort; with no entry the processor halts. `access` names it.
  void DataAbort(uint32_t address, const char* access);

  // --- idle: every context waits ---
  // Moves time to the next event (or, in real-time mode, waits for it or for
  // outside input) and runs what is due; takes a pending interrupt.
  void Idle();

  // --- board reset and halt ---
  void RequestStop(StopReason reason, const std::string& why);
  StopReason PendingStop() const { return stop_.load(std::memory_order_acquire); }
  const std::string& StopText() const { return stop_text_; }
  // Clears everything volatile for the next boot; time goes on.
  void ResetForBoot();
  // A new board: also time and the step count start again from zero.
  void PowerOn();

  // --- outside input (any thread) ---
  // Queues fn to run in hardware context at the current virtual time.
  void PostInput(std::function<void()> fn);

  // --- real-time mode ---
  // speed 0 runs as fast as possible; otherwise virtual time is paced to the
  // wall clock times speed.
  void SetRealTime(double speed);
  double RealTimeSpeed() const { return speed_; }
  // A device tells that the firmware waits on an outside host: data the
  // host is still sending, or a reply the host has not taken yet. Time then
  // follows the wall clock (or a slower pace), so it never runs ahead of the
  // host into the firmware's time-outs.
  void SetWaitingOnHost(bool waiting);
  bool WaitingOnHost() const { return waiting_on_host_; }

 private:
  struct StepCost {
    Nanos cost;
    Nanos max_spin_step;
  };
  static constexpr StepCost kStepCosts[] = {
      {250, 10 * kMicro},  // register read
      {250, 0},            // register write
      {1000, kMilli},      // kernel service call
      {250, 10 * kMicro},  // held register read
      {1000, kMilli},      // kernel clock read
      {1000, kMilli},      // held kernel clock read
  };
  [[gnu::always_inline]] static Nanos Quantum(StepKind kind, Nanos spin) {
    const StepCost& c = kStepCosts[static_cast<int>(kind)];
    const bool held = kind == StepKind::kHeldRead || kind == StepKind::kHeldClockRead;
    Nanos quantum = held ? c.max_spin_step : spin / 16;
    if (quantum > c.max_spin_step) quantum = c.max_spin_step;
    if (quantum < c.cost) quantum = c.cost;
    return quantum;
  }
  // The quick steps of one kind, before `until`, whose quantum is the same
  // as the first one's, taken at once: the same steps, times and spin as
  // one by one. The quantum stays while the spin is short (the step's
  // cost) and once it is long (the most a step may take); in between it
  // grows with every step. Returns how many it took (0: take the next one
  // by itself). Time is before `until`. Writes and service calls are
  // happenings: they are taken one by one.
  [[gnu::always_inline]] uint64_t QuickStepRun(StepKind kind, int64_t until) {
    if (kind == StepKind::kWrite || kind == StepKind::kServiceCall || next_boundary_ <= now_ ||
        attention_.load(std::memory_order_relaxed)) {
      return 0;
    }
    const StepCost& c = kStepCosts[static_cast<int>(kind)];
    const Nanos longest = c.max_spin_step > c.cost ? c.max_spin_step : c.cost;
    const Nanos quantum = Quantum(kind, spin_);
    if (quantum == longest) return QuickSteps(longest, ~uint64_t{0}, until);
    // A step's quantum is its cost while the spin before it, over 16, is
    // at most the cost.
    const Nanos short_spin = 16 * (c.cost + 1);
    if (quantum == c.cost) return QuickSteps(c.cost, (short_spin - spin_ + c.cost - 1) / c.cost, until);
    return 0;
  }
  // At most `most` quick steps of `quantum` while before `until`, each
  // ending before the boundary (a constant quantum: no division).
  [[gnu::always_inline]] uint64_t QuickSteps(Nanos quantum, uint64_t most, int64_t until) {
    const Nanos now = now_;
    const uint64_t needed = (static_cast<Nanos>(until) - now + quantum - 1) / quantum;
    const uint64_t room = (next_boundary_ - 1 - now) / quantum;
    const uint64_t steps = std::min({most, needed, room});
    steps_ += steps;
    spin_ += steps * quantum;
    now_ = now + steps * quantum;
    return steps;
  }
  // Runs the events and the mark due by now.
  void RunDue();
  // Runs the mark, due now, and the events it schedules for now.
  void RunMark();
  void RunDueEvents();
  // The earlier of the next event and the mark.
  Nanos NextMoment() const { return next_event_ < mark_.at ? next_event_ : mark_.at; }
  void TakeInput();
  void TakeInterrupt();
  bool Paced() const { return pace_speed_ > 0; }
  double PaceSpeed() const;
  void StartPacing(double speed);
  void Pace();
  // The queue is a binary heap of (time, order of scheduling) keys into
  // slots that hold the events. A slot knows its key's place in the heap,
  // so a cancelled event leaves at once; a slot is reused once its event
  // ran or was cancelled, and its sequence number tells a stale EventId.
  // An event due before every other one waits beside the heap (the front):
  // most events are a device's next step a few microseconds on (a serial
  // word, a motor pulse), scheduled and run without touching the heap.
  struct Key {
    Nanos time;
    uint64_t seq;
    uint32_t slot;
    bool operator<(const Key& o) const { return time != o.time ? time < o.time : seq < o.seq; }
  };
  // Most events are a device's lambda that holds up to three words (a
  // stepper's edge: the device, its channel and the edge's tick): such a
  // callable is kept in the slot as bytes and runs without the function
  // wrapper's bookkeeping and allocation; any other waits in fn.
  struct Slot {
    alignas(void*) unsigned char callable[24];
    void (*invoke)(const void* callable) = nullptr;  // null: fn holds the event
    std::function<void()> fn;
    uint64_t seq = 0;        // 0: free
    size_t place = 0;        // index in queue_, or kFront
    uint32_t next_free = 0;  // the free slot freed before this one, while free
    bool quiet = false;
  };
  template <class F>
  static void Store(Slot& s, F&& fn) {
    using T = std::decay_t<F>;
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(s.callable) && alignof(T) <= alignof(void*)) {
      new (s.callable) T(std::forward<F>(fn));
      // A copy runs: the slot is free again by then and may take a new event.
      s.invoke = [](const void* callable) {
        T copy = *std::launder(static_cast<const T*>(callable));
        copy();
      };
    } else {
      s.fn = std::forward<F>(fn);
      s.invoke = nullptr;
    }
  }
  // A free slot: the latest freed, or a new one.
  uint32_t NewSlot() {
    if (free_head_ == kNoSlot) return AddSlot();
    const uint32_t slot = free_head_;
    free_head_ = slots_[slot].next_free;
    return slot;
  }
  uint32_t AddSlot();
  void SetNextEvent(Nanos at) {
    next_event_ = at;
    SetBoundary();
  }
  void SetNextPace(Nanos at) {
    next_pace_ = at;
    SetBoundary();
  }
  void SetIrqPending() {
    irq_pending_ = irq_line_ && !irq_masked_;
    SetBoundary();
  }
  // A pending interrupt makes every step a full one.
  void SetBoundary() {
    const Nanos moment = NextMoment();
    const Nanos boundary = moment < next_pace_ ? moment : next_pace_;
    next_boundary_ = irq_pending_ ? 0 : boundary;
  }
  // Whether outside input waits or a stop is pending; under input_mutex_.
  void UpdateAttention() {
    attention_.store(input_flag_.load() || stop_.load() != StopReason::kNone, std::memory_order_release);
  }
  // Inline, as the schedules of a device's next step are: most go to the
  // front.
  EventId Enqueue(Nanos at, uint32_t slot, bool quiet) {
    if (at < now_) at = now_;
    const uint64_t seq = next_seq_++;
    Slot& s = slots_[slot];
    s.seq = seq;
    s.quiet = quiet;
    // The newest event comes after every other one due at the same time.
    if (at < next_event_) {
      if (has_front_) Push(front_);
      front_ = Key{at, seq, slot};
      s.place = kFront;
      has_front_ = true;
      SetNextEvent(at);
    } else {
      Push(Key{at, seq, slot});
    }
    return EventId(seq, slot);
  }
  static constexpr size_t kFront = ~size_t{0};
  void Place(size_t index, const Key& key) {
    queue_[index] = key;
    slots_[key.slot].place = index;
  }
  void SiftUp(size_t index);
  void SiftDown(size_t index);
  // Takes the key at `index` out of the queue and frees its slot.
  void Remove(size_t index);
  void Push(const Key& key);
  void FreeSlot(uint32_t slot) {
    Slot& s = slots_[slot];
    s.seq = 0;
    if (!s.invoke) s.fn = nullptr;
    s.next_free = free_head_;
    free_head_ = slot;
  }
  // Takes an event out, from the front or the heap (its slot's place).
  void Take(size_t place, uint32_t slot) {
    if (place == kFront) {
      has_front_ = false;
      FreeSlot(slot);
    } else {
      Remove(place);
    }
    SetNextEvent(has_front_ ? front_.time : queue_.empty() ? kNever : queue_.front().time);
  }

  Nanos now_ = 0;
  Nanos spin_ = 0;
  uint64_t steps_ = 0;
  uint64_t happenings_ = 0;
  uint64_t next_seq_ = 1;
  std::vector<Key> queue_;  // a min-heap
  Key front_{};             // before every key of queue_ while has_front_
  bool has_front_ = false;
  std::vector<Slot> slots_;
  // The free slots, the latest freed first.
  static constexpr uint32_t kNoSlot = ~uint32_t{0};
  uint32_t free_head_ = kNoSlot;
  Nanos next_event_ = kNever;
  struct Mark {
    Nanos at = kNever;
    void (*fn)(void* object) = nullptr;  // null: no mark
    void* object = nullptr;
  };
  Mark mark_;
  // The earliest of next_event_, the mark and next_pace_, or 0 while an
  // interrupt is pending: a quick step stays before it.
  Nanos next_boundary_ = kNever;

  bool irq_line_ = false;
  bool irq_masked_ = true;
  bool irq_pending_ = false;  // irq_line_ && !irq_masked_
  Vector irq_entry_ = nullptr;
  void (*data_abort_entry_)(uint32_t address) = nullptr;

  std::atomic<StopReason> stop_{StopReason::kNone};
  std::string stop_text_;

  std::mutex input_mutex_;
  std::condition_variable input_cv_;
  std::deque<std::function<void()>> input_;
  std::atomic<bool> input_flag_{false};
  // input_flag_ or a pending stop: a quick step checks one flag for both.
  std::atomic<bool> attention_{false};

  double speed_ = 0;
  bool waiting_on_host_ = false;
  double pace_speed_ = 0;  // speed_, or the wall clock's while waiting on a host
  Nanos pace_virtual_origin_ = 0;
  int64_t pace_wall_origin_ns_ = 0;
  Nanos next_pace_ = kNever;  // kNever while not paced
};

// The board's one processor, built before any other static object so that
// their constructors may use it. Reached through TheCpu().
extern Cpu g_cpu;

// Inline, since every step point asks for it.
inline Cpu& TheCpu() { return g_cpu; }

}  // namespace vcpu

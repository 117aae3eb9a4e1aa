// Virtual time: event order, spins that grow but never pass an event.
// Contexts: each runs on its own stack and continues where it left off.
#include "platform/cpu/vcpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/cpu/context.h"
#include "tests/support/split_counter_loop.h"

namespace {

using vcpu::kMicro;
using vcpu::kMilli;
using vcpu::StepKind;

class VirtualCpu : public ::testing::Test {
 protected:
  void SetUp() override { cpu.PowerOn(); }
  vcpu::Cpu& cpu = vcpu::TheCpu();
};

TEST_F(VirtualCpu, EventsRunByTimeThenByOrderOfScheduling) {
  std::string order;
  cpu.Schedule(2 * kMicro, [&] { order += "c"; });
  cpu.Schedule(1 * kMicro, [&] { order += "a"; });
  cpu.Schedule(1 * kMicro, [&] { order += "b"; });
  vcpu::EventId cancelled = cpu.Schedule(1 * kMicro, [&] { order += "x"; });
  cpu.Cancel(cancelled);
  while (cpu.Now() < 3 * kMicro) cpu.Step(StepKind::kWrite);
  EXPECT_EQ(order, "abc");
}

// Events scheduled from events, cancelled before and after they would run,
// and soon and late in a mix: they run as a list sorted by time, then by
// order of scheduling, would run them. Every other event is a small
// callable, kept in its slot as bytes, the others a large one; an event
// that schedules its follower frees its slot for it while it still runs.
TEST_F(VirtualCpu, AMixOfSchedulesAndCancelsRunsInOrder) {
  std::mt19937 random(7);
  std::map<std::pair<vcpu::Nanos, int>, int> expected;  // (time, order) -> event
  std::vector<std::pair<vcpu::Nanos, int>> keys;
  std::vector<vcpu::EventId> ids;
  std::vector<bool> done;
  std::vector<int> ran;
  std::function<void(bool)> schedule;
  std::function<void(int, bool)> run = [&](int event, bool follows) {
    done[event] = true;
    ran.push_back(event);
    if (follows) schedule(false);
  };
  schedule = [&](bool follows) {
    const int event = static_cast<int>(ids.size());
    const vcpu::Nanos at = cpu.Now() + random() % 4 * kMicro;
    keys.push_back({at, event});
    expected[keys.back()] = event;
    done.push_back(false);
    if (event % 2 == 0) {
      ids.push_back(cpu.Schedule(at, [run = &run, event, follows] { (*run)(event, follows); }));
    } else {
      const std::string large(64, 'x');
      ids.push_back(cpu.Schedule(at, [&run, event, follows, large] { run(event, follows && large.size() == 64); }));
    }
  };
  for (int i = 0; i < 400; ++i) {
    schedule(i % 2 == 0);
    if (random() % 3 == 0) {
      // Mostly a pending event; sometimes one that ran, whose slot may hold
      // a newer one by now.
      const size_t victim = ids.size() - 1 - random() % std::min<size_t>(ids.size(), 8);
      if (!done[victim]) expected.erase(keys[victim]);
      cpu.Cancel(ids[victim]);
    }
    for (int steps = random() % 6; steps > 0; --steps) cpu.Step(StepKind::kWrite);
  }
  while (cpu.Now() < 20 * kMilli) cpu.Step(StepKind::kServiceCall);
  std::vector<int> in_order;
  for (const auto& entry : expected) in_order.push_back(entry.second);
  EXPECT_EQ(ran, in_order);
}

// Paced at 20 times the wall clock, time never runs ahead of that pace,
// also when a host turns the pace to the wall clock's and back between
// every few milliseconds (a reply it has not taken yet, then taken).
TEST_F(VirtualCpu, PacedTimeKeepsItsPaceWhenTheHostTurnsItOverAndOver) {
  cpu.SetRealTime(20);
  const auto start = std::chrono::steady_clock::now();
  for (int turn = 0; turn < 100; ++turn) {
    const vcpu::Nanos until = cpu.Now() + 5 * kMilli;
    while (cpu.Now() < until) cpu.Step(StepKind::kServiceCall);
    cpu.SetWaitingOnHost(true);
    cpu.SetWaitingOnHost(false);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 500 ms of the printer's time: at least 25 ms of the wall clock's, less
  // the last pace step's millisecond.
  EXPECT_GE(wall, 0.024);
  cpu.SetRealTime(0);
}

TEST_F(VirtualCpu, SpinGrowsButStopsAtTheNextEvent) {
  bool fired = false;
  vcpu::Nanos fired_at = 0;
  cpu.Schedule(5 * kMilli, [&] {
    fired = true;
    fired_at = cpu.Now();
  });
  uint64_t steps = 0;
  while (!fired) {
    cpu.Step(StepKind::kServiceCall);
    ++steps;
  }
  EXPECT_EQ(fired_at, 5 * kMilli);  // never past the event
  EXPECT_LT(steps, 300u);           // instead of 5000 steps of 1 us
}

// Quick steps until a time, taken in runs, land where the same steps one by
// one do: the same time, step count and spin, stopping before an event,
// from a short, a growing and a long spin.
TEST_F(VirtualCpu, QuickStepsUntilATimeAreTheStepsOneByOne) {
  struct Case {
    StepKind kind;
    vcpu::Nanos spin;   // at the start
    vcpu::Nanos until;  // from the start
    vcpu::Nanos event;  // from the start; kNever: none
  };
  const Case cases[] = {
      {StepKind::kRead, 0, 2 * kMicro, vcpu::kNever},
      {StepKind::kRead, 250, 3 * kMilli, vcpu::kNever},
      {StepKind::kRead, 4000, 100 * kMicro, vcpu::kNever},
      {StepKind::kRead, 50 * kMicro, 2 * kMilli, vcpu::kNever},
      {StepKind::kRead, 0, 2 * kMilli, 1 * kMilli + 7},
      {StepKind::kRead, 0, 3 * kMicro, 1 * kMicro + 10},
      {StepKind::kRead, 3 * kMilli, 1 * kMilli, 40 * kMicro},
      {StepKind::kHeldRead, 0, 1 * kMilli, 95 * kMicro},
      {StepKind::kClockRead, 0, 50 * kMilli, vcpu::kNever},
      {StepKind::kClockRead, 16 * kMicro, 50 * kMilli, 20 * kMilli + 1},
      {StepKind::kHeldClockRead, 0, 5 * kMilli, 2500 * kMicro},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << ", spin " << c.spin << ", until "
                                    << c.until << ", event " << c.event);
    struct Outcome {
      bool all_quick;
      vcpu::Nanos now;
      uint64_t steps;
      vcpu::Nanos spin;
    };
    Outcome outcomes[2];
    for (bool at_once : {false, true}) {
      cpu.PowerOn();
      cpu.Step(StepKind::kWrite);
      const vcpu::Nanos start = cpu.Now();
      if (c.event != vcpu::kNever) cpu.Schedule(start + c.event, [] {});
      cpu.SetSpin(c.spin);
      const int64_t until = static_cast<int64_t>(start + c.until);
      bool all_quick = true;
      if (at_once) {
        all_quick = cpu.QuickStepsUntil(c.kind, until);
      } else {
        while (all_quick && static_cast<int64_t>(cpu.Now()) < until) all_quick = cpu.QuickStep(c.kind);
      }
      outcomes[at_once] = Outcome{all_quick, cpu.Now(), cpu.Steps(), cpu.Spin()};
    }
    EXPECT_EQ(outcomes[1].all_quick, outcomes[0].all_quick);
    EXPECT_EQ(outcomes[1].now, outcomes[0].now);
    EXPECT_EQ(outcomes[1].steps, outcomes[0].steps);
    EXPECT_EQ(outcomes[1].spin, outcomes[0].spin);
  }
}

TEST_F(VirtualCpu, RegisterReadSpinStaysFine) {
  // A poll of a status register never jumps more than 10 us at once.
  vcpu::Nanos last = cpu.Now();
  for (int i = 0; i < 2000; ++i) {
    cpu.Step(StepKind::kRead);
    EXPECT_LE(cpu.Now() - last, 10 * kMicro);
    last = cpu.Now();
  }
  EXPECT_GT(cpu.Now(), 5 * kMilli);
}

TEST_F(VirtualCpu, AWriteEndsTheSpin) {
  for (int i = 0; i < 500; ++i) cpu.Step(StepKind::kServiceCall);
  const vcpu::Nanos before = cpu.Now();
  cpu.Step(StepKind::kWrite);
  EXPECT_EQ(cpu.Now() - before, 250u);
}

TEST_F(VirtualCpu, OutsideInputRunsAtTheNextStep) {
  bool ran = false;
  cpu.PostInput([&] { ran = true; });
  EXPECT_FALSE(ran);
  cpu.Step(StepKind::kRead);
  EXPECT_TRUE(ran);
}

// The wait for interrupt lets time run to the event that asserts the IRQ
// line, not to an event before it; a masked interrupt wakes the processor
// without being taken, an unmasked one is taken.
int g_interrupts_taken;

TEST_F(VirtualCpu, WaitForInterruptWakesAtTheInterrupt) {
  g_interrupts_taken = 0;
  cpu.SetIrqEntry([] {
    ++g_interrupts_taken;
    vcpu::TheCpu().SetIrqLine(false);
  });
  for (bool masked : {true, false}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    cpu.SetIrqMasked(masked);
    const vcpu::Nanos start = cpu.Now();
    cpu.ScheduleIn(kMilli, [] {});
    cpu.ScheduleIn(2 * kMilli, [] { vcpu::TheCpu().SetIrqLine(true); });
    cpu.WaitForInterrupt();
    EXPECT_EQ(cpu.Now() - start, 2 * kMilli);
    EXPECT_EQ(cpu.IrqMasked(), masked);
    EXPECT_EQ(g_interrupts_taken, masked ? 0 : 1);
    cpu.SetIrqLine(false);
  }
}

// An interrupt that becomes pending outside a step (its line raised while
// masked, then unmasked without a poll) is taken at the next step of any
// kind, however far the next event is; a masked one never.
TEST_F(VirtualCpu, APendingInterruptIsTakenAtTheNextStep) {
  g_interrupts_taken = 0;
  cpu.SetIrqEntry([] {
    ++g_interrupts_taken;
    vcpu::TheCpu().SetIrqLine(false);
  });
  cpu.ScheduleIn(vcpu::kSecond, [] {});
  for (StepKind kind : {StepKind::kRead, StepKind::kWrite, StepKind::kServiceCall, StepKind::kHeldRead,
                        StepKind::kClockRead, StepKind::kHeldClockRead}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const int before = g_interrupts_taken;
    cpu.SetIrqMasked(true);
    cpu.SetIrqLine(true);
    cpu.Step(kind);
    EXPECT_EQ(g_interrupts_taken, before);
    cpu.SetIrqMasked(false);
    cpu.Step(kind);
    EXPECT_EQ(g_interrupts_taken, before + 1);
    cpu.Step(kind);
    EXPECT_EQ(g_interrupts_taken, before + 1);
  }
  EXPECT_LT(cpu.Now(), vcpu::kSecond);
}

// A status register that an event sets; reading it can clear it. One that
// holds may say that a read of it stands.
class StatusDevice : public board::Device {
 public:
  StatusDevice(bool holds, bool clear_on_read, bool stands = false)
      : holds_(holds), clear_on_read_(clear_on_read), stands_(stands) {}
  uint32_t Read(uint32_t, unsigned) override {
    const uint32_t value = status_;
    if (clear_on_read_) status_ = 0;
    return value;
  }
  void Write(uint32_t, uint32_t value, unsigned) override { status_ = value; }
  bool ReadsHoldBetweenEvents() const override { return holds_; }
  bool ReadStands(uint32_t, uint32_t) const override { return stands_; }
  uint32_t status_ = 0;

 private:
  bool holds_;
  bool clear_on_read_;
  bool stands_;
};

constexpr uint32_t kStatusAddress = 0x01000000;

// A poll sees the event's change at the event's time, whether the device
// lets its reads hold (a few steps) or not (fine steps).
TEST_F(VirtualCpu, APollSeesAChangeAtTheEventInFewStepsWhereReadsHold) {
  for (bool holds : {true, false}) {
    SCOPED_TRACE(holds ? "reads hold" : "reads may change with time");
    cpu.PowerOn();
    StatusDevice device(holds, false);
    board::MapDevice(kStatusAddress, 4, &device, "status");
    const vcpu::Nanos due = 8 * kMicro;  // an SPI word's time
    cpu.Schedule(due, [&] { device.status_ = 2; });
    const uint64_t steps = cpu.Steps();
    while (board::RegRead32(kStatusAddress) != 2) {
    }
    EXPECT_EQ(cpu.Now(), due);
    if (holds) {
      EXPECT_LE(cpu.Steps() - steps, 4u);
    } else {
      EXPECT_GE(cpu.Steps() - steps, 20u);
    }
    board::UnmapAllDevices();
  }
}

// A read that changed what the next read returns (it cleared the
// register) lets no time skip: the read after it is a plain step.
TEST_F(VirtualCpu, AReadThatClearsTheRegisterIsFollowedByAPlainStep) {
  StatusDevice device(true, true);
  board::MapDevice(kStatusAddress, 4, &device, "status");
  cpu.Schedule(kMilli, [] {});
  board::RegWrite32(kStatusAddress, 1);
  ASSERT_EQ(board::RegRead32(kStatusAddress), 1u);
  const vcpu::Nanos cleared = cpu.Now();
  EXPECT_EQ(board::RegRead32(kStatusAddress), 0u);
  EXPECT_EQ(cpu.Now() - cleared, 250u);
  board::UnmapAllDevices();
}

// A poll that reads the kernel's clock between its register reads: the
// clock read changes nothing, so a device whose reads hold still skips to
// the event; any other service call between them keeps the steps fine.
TEST_F(VirtualCpu, AClockReadBetweenRegisterReadsKeepsTheHold) {
  struct Case {
    const char* name;
    bool holds;
    bool clock_read_between;  // else another service call
    bool few_steps;
  };
  const Case cases[] = {
      {"clock read, reads hold", true, true, true},
      {"other service call, reads hold", true, false, false},
      {"clock read, reads may change with time", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cpu.PowerOn();
    StatusDevice device(c.holds, false);
    board::MapDevice(kStatusAddress, 4, &device, "status");
    const vcpu::Nanos due = 20 * kMicro;  // a busy line's time
    cpu.Schedule(due, [&] { device.status_ = 2; });
    const uint64_t steps = cpu.Steps();
    while (board::RegRead32(kStatusAddress) != 2) {
      cpu.Step(c.clock_read_between ? StepKind::kClockRead : StepKind::kServiceCall);
    }
    if (c.few_steps) {
      EXPECT_EQ(cpu.Now(), due);
      EXPECT_LE(cpu.Steps() - steps, 12u);
    } else {
      // The service call's step may reach the event: the read after it sees it.
      EXPECT_GE(cpu.Now(), due);
      EXPECT_LE(cpu.Now(), due + 250);
      EXPECT_GE(cpu.Steps() - steps, 20u);
    }
    board::UnmapAllDevices();
  }
}

// A device's mark stops the steps as an event at its time does: a poll of a
// status that the mark sets sees it after the same steps at the same time,
// and the step after it starts a new spin, where reads hold and where they
// do not, with an event due at that very time, with idle time up to it,
// and where a write's, a service call's or a clock read's step reaches it.
// One mark at a time.
TEST_F(VirtualCpu, AMarkStopsTheStepsAsAnEventDoes) {
  struct Case {
    const char* name;
    bool holds;
    vcpu::Nanos due;                        // after the write that starts the wait
    bool event_then;                        // another event is due at the same time
    bool idle;                              // the CPU idles up to it (no context runs)
    StepKind waits_with = StepKind::kRead;  // else steps of this kind until it ran
  };
  const Case cases[] = {
      {"reads hold", true, 8 * kMicro, false, false},
      {"reads change with time", false, 8 * kMicro, false, false},
      {"due inside the first read's step", true, 100, false, false},
      {"an event due at the same time", true, 8 * kMicro, true, false},
      {"idle up to it", true, 3 * kMilli, false, true},
      {"writes", true, 8 * kMicro, false, false, StepKind::kWrite},
      {"service calls", true, 8 * kMicro, false, false, StepKind::kServiceCall},
      {"clock reads", true, 30 * kMicro, false, false, StepKind::kClockRead},
  };
  struct Setter {
    StatusDevice* status;
    vcpu::Nanos at = 0;
    static void Set(void* object) {
      auto* setter = static_cast<Setter*>(object);
      setter->status->status_ = 6;
      setter->at = vcpu::TheCpu().Now();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      vcpu::Nanos now;
      uint64_t steps;
      uint64_t happenings;
      vcpu::Nanos set_at;
    };
    Outcome outcomes[2];
    for (bool as_mark : {false, true}) {
      cpu.PowerOn();
      const uint64_t happenings = cpu.Happenings();
      StatusDevice status(c.holds, false);
      board::MapDevice(kStatusAddress, 4, &status, "status");
      board::RegWrite32(kStatusAddress, 1);
      const vcpu::Nanos due = cpu.Now() + c.due;
      Setter setter{&status};
      if (c.event_then) cpu.Schedule(due, [] {});
      if (as_mark) {
        ASSERT_TRUE(cpu.SetMark(due, &Setter::Set, &setter));
        EXPECT_FALSE(cpu.SetMark(due + 1, &Setter::Set, &setter));
      } else {
        cpu.Schedule(due, [&setter] { Setter::Set(&setter); });
      }
      if (c.idle) {
        cpu.Idle();
      } else if (c.waits_with != StepKind::kRead) {
        while (setter.at == 0) cpu.Step(c.waits_with);
      } else {
        while ((board::RegRead32(kStatusAddress) & 4) != 4) {
        }
      }
      board::RegRead32(kStatusAddress);  // its step's length tells the spin
      outcomes[as_mark] = Outcome{cpu.Now(), cpu.Steps(), cpu.Happenings() - happenings, setter.at};
      board::UnmapAllDevices();
    }
    EXPECT_EQ(outcomes[1].set_at, outcomes[0].set_at);
    EXPECT_EQ(outcomes[1].now, outcomes[0].now);
    EXPECT_EQ(outcomes[1].steps, outcomes[0].steps);
    EXPECT_EQ(outcomes[1].happenings, outcomes[0].happenings);
    EXPECT_GT(outcomes[0].set_at, 0u);
  }
}

// A mark taken away does not run; the next one may be set.
TEST_F(VirtualCpu, AClearedMarkDoesNotRun) {
  int runs = 0;
  auto count = [](void* object) { ++*static_cast<int*>(object); };
  ASSERT_TRUE(cpu.SetMark(2 * kMicro, count, &runs));
  cpu.ClearMark(&runs);
  ASSERT_TRUE(cpu.SetMark(5 * kMicro, count, &runs));
  while (cpu.Now() < 10 * kMicro) cpu.Step(StepKind::kWrite);
  EXPECT_EQ(runs, 1);
}

// A counter that counts with time alone, as a free-running timer does; it
// may tell when it will have counted on.
class CounterDevice : public board::Device {
 public:
  explicit CounterDevice(bool tells) : tells_(tells) {}
  uint32_t Read(uint32_t, unsigned) override { return static_cast<uint32_t>(vcpu::TheCpu().Now() / 41); }
  void Write(uint32_t, uint32_t, unsigned) override {}
  int64_t CountReachedAt(uint32_t, uint32_t counts) const override {
    return tells_ ? static_cast<int64_t>((vcpu::TheCpu().Now() / 41 + counts) * 41) : -1;
  }

 private:
  bool tells_;
};

// A poll call takes exactly the steps of the loop it stands for: the same
// end time, step count, happenings and value, with an event early or late
// in the wait, where reads hold (the device saying its first read stands
// or not) and where they do not, and on a counter.
TEST_F(VirtualCpu, APollCallTakesTheStepsOfItsLoop) {
  struct Case {
    const char* name;
    bool counter;
    bool holds;       // the status holds between events; the counter tells when it will have counted
    vcpu::Nanos due;  // when an event sets the status (and another one runs)
    bool stands = false;
  };
  const Case cases[] = {
      {"reads hold, event after a few reads", false, true, 8 * kMicro},
      {"reads hold, event before the second read", false, true, 400},
      {"reads hold, long wait", false, true, 3 * kMilli},
      {"reads stand, event after a few reads", false, true, 8 * kMicro, true},
      {"reads stand, event before the second read", false, true, 400, true},
      {"reads stand, event at the second read", false, true, 750, true},
      {"reads stand, long wait", false, true, 3 * kMilli, true},
      {"reads change with time, event after a few reads", false, false, 8 * kMicro},
      {"counter, event inside the wait", true, false, 1 * kMicro},
      {"counter, long wait", true, false, 2 * kMilli},
      {"counter that tells when, event inside the wait", true, true, 1 * kMicro},
      {"counter that tells when, long wait", true, true, 2 * kMilli},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      vcpu::Nanos now;
      uint64_t steps;
      uint64_t happenings;
      uint32_t value;
    };
    Outcome outcomes[2];
    for (bool as_call : {false, true}) {
      cpu.PowerOn();
      const uint64_t happenings = cpu.Happenings();  // not reset by a power-on
      StatusDevice status(c.holds, false, c.stands);
      CounterDevice counter(c.holds);
      board::MapDevice(kStatusAddress, 4, &status, "status");
      board::MapDevice(kStatusAddress + 0x1000, 4, &counter, "counter");
      cpu.Schedule(c.due, [&] { status.status_ = 6; });
      cpu.Schedule(c.due + 3 * kMicro, [] {});
      board::RegWrite32(kStatusAddress, 1);  // a write starts the wait, as in a driver
      uint32_t value = 0;
      if (c.counter) {
        const uint32_t address = kStatusAddress + 0x1000;
        const uint32_t start = board::RegRead32(address);
        const uint32_t counts = static_cast<uint32_t>(c.due / 41 + 5);
        if (as_call) {
          value = board::RegPollCounter32(address, start, counts);
        } else {
          while ((value = board::RegRead32(address)) - start < counts) {
          }
        }
      } else if (as_call) {
        value = board::RegPoll32(kStatusAddress, 4, 4);
      } else {
        while (((value = board::RegRead32(kStatusAddress)) & 4) != 4) {
        }
      }
      outcomes[as_call] = Outcome{cpu.Now(), cpu.Steps(), cpu.Happenings() - happenings, value};
      board::UnmapAllDevices();
    }
    EXPECT_EQ(outcomes[1].now, outcomes[0].now);
    EXPECT_EQ(outcomes[1].steps, outcomes[0].steps);
    EXPECT_EQ(outcomes[1].happenings, outcomes[0].happenings);
    EXPECT_EQ(outcomes[1].value, outcomes[0].value);
  }
}

// A down-counter in two 16-bit registers (high half at offset 2), one count
// every 7 ns, so that a wait spans borrows into the high half; it may say
// how it moves with time.
class SplitCounterDevice : public board::Device {
 public:
  explicit SplitCounterDevice(bool describes) : describes_(describes) {}
  uint32_t Read(uint32_t offset, unsigned) override {
    ++reads_;
    const uint32_t count = kStart - static_cast<uint32_t>(vcpu::TheCpu().Now() / 7);
    return offset == 2 ? count >> 16 : count & 0xFFFF;
  }
  void Write(uint32_t, uint32_t, unsigned) override {}
  bool DescribeTimeCount(uint32_t offset, TimeCount* count) const override {
    if (!describes_) return false;
    *count = TimeCount{};
    count->period = 7;
    count->at_origin = kStart;
    count->down = true;
    count->shift = offset == 2 ? 16 : 0;
    count->mask = 0xFFFF;
    return true;
  }
  uint32_t reads() const { return reads_; }
  static constexpr uint32_t kStart = 0x0003012C;  // the low half borrows at 2107 ns

 private:
  bool describes_;
  uint32_t reads_ = 0;
};

// The split counter's wait takes exactly the steps of the loop it stands
// for (high half, then low half and high half again until the two highs
// agree; until the count has gone down far enough): a short wait, one that
// spans borrows into the high half, and one with an event inside. A counter
// that says how it moves is read by the wait without being asked, but after
// each happening.
TEST_F(VirtualCpu, ASplitCounterWaitTakesTheStepsOfItsLoop) {
  struct Case {
    const char* name;
    vcpu::Nanos start;  // when the wait starts
    uint32_t counts;
    vcpu::Nanos event;  // when an event runs (0: none)
    bool describes;
    uint32_t most_device_reads;  // by the wait call
  };
  const Case cases[] = {
      {"short wait", 0, 40, 0, false, 100},
      {"borrows into the high half", 200, 70000, 0, false, 10000},
      {"a read pair across a borrow", 1750, 2, 0, false, 100},
      {"event inside the wait", 0, 3000, 5 * kMicro, false, 10000},
      {"described, short wait", 0, 40, 0, true, 2},
      {"described, borrows into the high half", 200, 70000, 0, true, 2},
      {"described, a read pair across a borrow", 1750, 2, 0, true, 2},
      {"described, event inside the wait", 0, 3000, 5 * kMicro, true, 4},
  };
  constexpr uint32_t kHigh = kStatusAddress + 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      vcpu::Nanos now;
      uint64_t steps;
      uint32_t value;
    };
    Outcome outcomes[2];
    uint32_t device_reads = 0;
    for (bool as_call : {false, true}) {
      cpu.PowerOn();
      SplitCounterDevice counter(c.describes);
      board::MapDevice(kStatusAddress, 4, &counter, "split counter");
      if (c.event != 0) cpu.Schedule(c.event, [] {});
      while (cpu.Now() < c.start) cpu.Step(StepKind::kWrite);
      const uint32_t start = SplitCounterDevice::kStart - static_cast<uint32_t>(cpu.Now() / 7);
      uint32_t value = 0;
      if (as_call) {
        value = board::RegPollSplitDownCounter16(kHigh, kStatusAddress, start, c.counts);
      } else {
        value = testsupport::SplitDownCounterWaitLoop(kHigh, kStatusAddress, start, c.counts);
      }
      outcomes[as_call] = Outcome{cpu.Now(), cpu.Steps(), value};
      if (as_call) device_reads = counter.reads();
      board::UnmapAllDevices();
    }
    EXPECT_EQ(outcomes[1].now, outcomes[0].now);
    EXPECT_EQ(outcomes[1].steps, outcomes[0].steps);
    EXPECT_EQ(outcomes[1].value, outcomes[0].value);
    EXPECT_GE(outcomes[0].value, SplitCounterDevice::kStart - outcomes[0].now / 7);
    EXPECT_LE(device_reads, c.most_device_reads);
  }
}

// Two contexts and the host thread pass control around; each keeps its
// locals, and an exception thrown and caught inside one stays there.
struct Player {
  char name;
  std::string* trace;
  vcpu::Context* host;
  vcpu::Context* self = nullptr;
  vcpu::Context* next = nullptr;  // where it passes to after each round
};

void Play(void* arg) {
  Player& p = *static_cast<Player*>(arg);
  for (int round = 0; round < 3; ++round) {
    try {
      throw std::runtime_error(std::string(1, p.name));
    } catch (const std::runtime_error& e) {
      *p.trace += e.what();
    }
    *p.trace += static_cast<char>('0' + round);
    vcpu::Context::Switch(*p.self, *p.next);
  }
  vcpu::Context::Switch(*p.self, *p.host, true);
}

TEST(Contexts, SwitchAndContinueWhereTheyLeftOff) {
  std::string trace;
  vcpu::Context host;
  Player pa{'a', &trace, &host}, pb{'b', &trace, &host};
  vcpu::Context a(Play, &pa), b(Play, &pb);
  pa.self = &a;
  pa.next = &b;
  pb.self = &b;
  pb.next = &host;
  for (int round = 0; round < 3; ++round) vcpu::Context::Switch(host, a);
  EXPECT_EQ(trace, "a0b0a1b1a2b2");
  vcpu::Context::Switch(host, a);  // a ends
  EXPECT_FALSE(a.Live());
  EXPECT_TRUE(b.Live());
  // Restarted, a begins again.
  a.Restart();
  pa.next = &host;
  vcpu::Context::Switch(host, a);
  EXPECT_EQ(trace, "a0b0a1b1a2b2a0");
  EXPECT_TRUE(a.Live());
}

}  // namespace

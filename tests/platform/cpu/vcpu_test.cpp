// Virtual time: event order, spins that grow but never pass an event.
// Contexts: each runs on its own stack and continues where it left off.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cpu/context.h"
#include "platform/cpu/vcpu.h"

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

// The kernel stand-in on the virtual CPU: priorities and preemption,
// semaphores, delays, nested interrupts with delayed dispatch, CPU lock,
// the system log and the idle clock jump.
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "platform/harness/harness.h"

namespace {

using vcpu::kMilli;
using vcpu::kSecond;

constexpr uint32_t kGer = 0xFFFEE010;
constexpr uint32_t kSisr = 0xFFFEE020;
constexpr uint32_t kEsr1 = 0xFFFEE300;
constexpr uint32_t kCmr0 = 0xFFFEE400;
constexpr uint32_t kHier = 0xFFFEF500;

// A minimal board port: the interrupt controller and a console string.
FP g_handlers[95];
std::string g_console;

void PortInitialize() {
  board::RegWrite32(kGer, 1);
  board::RegWrite32(kHier, 2);
}
void PortExit() {
  vcpu::TheCpu().RequestStop(vcpu::StopReason::kReset, "kernel exit");
  vcpu::TheCpu().CheckStop();
}
void PortPutChar(char c) { g_console += c; }
void PortDefine(INHNO inhno, FP handler) {
  const uint32_t event = inhno & 0xFF, channel = inhno >> 16;
  g_handlers[event] = handler;
  const uint32_t cmr = kCmr0 + (event & ~3u), shift = (event & 3) * 8;
  board::RegWrite32(cmr, (board::RegRead32(cmr) & ~(0xFFu << shift)) | channel << shift);
  board::RegWrite32(kEsr1 + event / 32 * 4, 1u << (event % 32));
}

void Raise(uint32_t event) { board::RegWrite32(kSisr, event); }

// Test scenarios set their task bodies here; each entry's exinf indexes it.
std::vector<std::function<void()>> g_bodies;
std::vector<std::string> g_trace;
void Trace(const std::string& s) { g_trace.push_back(s); }
void TaskEntry(VP_INT exinf) { g_bodies[exinf](); }

struct Scenario {
  std::vector<KernelTaskDef> tasks;
  std::vector<KernelSemaphoreDef> semaphores;
  std::vector<KernelInterruptDef> interrupts;
  KernelConfig config{};

  // id, priority, active at start, body
  void Task(ID id, PRI priority, bool active, std::function<void()> body) {
    g_bodies.push_back(std::move(body));
    tasks.push_back({id, TaskEntry, priority, 8192, active, static_cast<VP_INT>(g_bodies.size() - 1)});
  }

  std::unique_ptr<board::Printer> Boot() {
    interrupts.insert(interrupts.begin(), {2u << 16 | 21, kernel_timer_handler});
    config = KernelConfig{tasks.data(),
                          tasks.size(),
                          semaphores.data(),
                          semaphores.size(),
                          interrupts.data(),
                          interrupts.size(),
                          nullptr,
                          0,
                          {PortInitialize, PortExit, PortPutChar, PortDefine, g_handlers, 95}};
    return std::make_unique<board::Printer>(config, board::BoardOptions());
  }
};

class Kernel : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bodies.clear();
    g_trace.clear();
    g_console.clear();
    for (FP& h : g_handlers) h = nullptr;
  }
};

void Idle() {
  for (;;) dly_tsk(1000);
}

TEST_F(Kernel, HigherPriorityTaskPreemptsAtOnce) {
  Scenario s;
  s.Task(1, 10, true, [] {
    Trace("low start");
    act_tsk(2);  // priority 5 runs before act_tsk returns
    Trace("low after act");
    chg_pri(TSK_SELF, 4);  // now above task 3
    act_tsk(3);
    Trace("low end");
    Idle();
  });
  s.Task(2, 5, false, [] {
    Trace("high");
    ext_tsk();
  });
  s.Task(3, 6, false, [] {
    Trace("third");
    ext_tsk();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(10 * kMilli));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"low start", "high", "low after act", "low end", "third"}));
}

TEST_F(Kernel, SemaphoreQueuesByPriorityOrArrival) {
  for (bool fifo : {true, false}) {
    SetUp();
    Scenario s;
    s.semaphores = {{1, fifo, 0, 1}};
    // Tasks 2 (priority 8) and 3 (priority 6) wait in that order.
    s.Task(1, 10, true, [] {
      act_tsk(2);
      act_tsk(3);
      EXPECT_EQ(sig_sem(1), E_OK);
      EXPECT_EQ(sig_sem(1), E_OK);
      EXPECT_EQ(sig_sem(1), E_OK);  // count 0 -> 1
      EXPECT_EQ(sig_sem(1), E_QOVR);
      Idle();
    });
    s.Task(2, 8, false, [] {
      wai_sem(1);
      Trace("8");
      ext_tsk();
    });
    s.Task(3, 6, false, [] {
      wai_sem(1);
      Trace("6");
      ext_tsk();
    });
    auto printer = s.Boot();
    ASSERT_TRUE(printer->RunFor(10 * kMilli));
    EXPECT_EQ(g_trace, fifo ? (std::vector<std::string>{"8", "6"}) : (std::vector<std::string>{"6", "8"}));
  }
}

TEST_F(Kernel, DelayWakesOnTheTickItAskedFor) {
  Scenario s;
  static std::vector<SYSTIM> wakes;
  wakes.clear();
  s.Task(1, 10, true, [] {
    for (int i = 0; i < 5; ++i) {
      dly_tsk(7);
      SYSTIM now = 0;
      get_tim(&now);
      wakes.push_back(now);
    }
    Idle();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(100 * kMilli));
  ASSERT_EQ(wakes.size(), 5u);
  for (size_t i = 1; i < wakes.size(); ++i) EXPECT_EQ(wakes[i] - wakes[i - 1], 7u);
}

void HandlerC() { Trace("C"); }
void HandlerB() { Trace("B"); }
void HandlerA() {
  Trace("A start");
  Raise(45);  // channel 7: lower priority, waits
  Raise(44);  // channel 3: higher, nests at once
  Trace("A end");
}

TEST_F(Kernel, InterruptsNestByChannel) {
  Scenario s;
  s.interrupts = {{5u << 16 | 43, HandlerA}, {3u << 16 | 44, HandlerB}, {7u << 16 | 45, HandlerC}};
  s.Task(1, 10, true, [] {
    Raise(43);
    Trace("task");
    Idle();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(5 * kMilli));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"A start", "B", "A end", "C", "task"}));
}

void HandlerWake() {
  isig_sem(1);
  Trace("handler end");
}

TEST_F(Kernel, DispatchFromAHandlerWaitsForItsEnd) {
  Scenario s;
  s.semaphores = {{1, true, 0, 1}};
  s.interrupts = {{4u << 16 | 50, HandlerWake}};
  s.Task(1, 10, true, [] {
    act_tsk(2);
    Raise(50);
    Trace("low");
    Idle();
  });
  s.Task(2, 3, false, [] {
    wai_sem(1);
    Trace("high woke");
    ext_tsk();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(5 * kMilli));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"handler end", "high woke", "low"}));
}

TEST_F(Kernel, CpuLockHoldsInterruptsBack) {
  Scenario s;
  s.interrupts = {{4u << 16 | 50, [] { Trace("irq"); }}};
  s.Task(1, 10, true, [] {
    loc_cpu();
    EXPECT_TRUE(sns_loc());
    Raise(50);
    Trace("locked");
    unl_cpu();
    Trace("unlocked");
    Idle();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(5 * kMilli));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"locked", "irq", "unlocked"}));
}

TEST_F(Kernel, ContextQueriesInAHandler) {
  Scenario s;
  static ID interrupted = -1;
  static ER raise_result = 0;
  static BOOL in_handler = FALSE;
  s.interrupts = {{4u << 16 | 50, [] {
                     in_handler = sns_ctx();
                     iget_tid(&interrupted);
                     raise_result = iras_tex(interrupted, 0x8000);
                   }}};
  s.Task(1, 10, true, [] {
    EXPECT_FALSE(sns_ctx());
    Raise(50);
    Idle();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(5 * kMilli));
  EXPECT_TRUE(in_handler);
  EXPECT_EQ(interrupted, 1);
  EXPECT_EQ(raise_result, E_OBJ);  // no task has an exception routine
}

// An access that no device answers is a data abort; with no handler for it
// the processor stops, naming the address.
TEST_F(Kernel, DataAbortWithoutAHandlerHalts) {
  Scenario s;
  s.Task(1, 10, true, [] {
    board::RegRead32(0x40000000);
    Trace("went on");
    Idle();
  });
  auto printer = s.Boot();
  EXPECT_FALSE(printer->RunFor(5 * kMilli));
  EXPECT_TRUE(printer->Halted());
  EXPECT_NE(printer->HaltReason().find("data abort at 0x40000000"), std::string::npos);
  EXPECT_TRUE(g_trace.empty());
}

TEST_F(Kernel, LogMasksAndTheBufferPrintedAtExit) {
  Scenario s;
  s.Task(1, 10, true, [] {
    vmsk_log(LOG_UPTO(LOG_INFO), LOG_UPTO(LOG_EMERG));
    syslog(LOG_EMERG, "now %d", 1);
    syslog(LOG_DEBUG, "never");
    for (int i = 0; i < 40; ++i) syslog(LOG_WARNING, "kept %02d %s", i, "x");
    kernel_exit();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunUntil([&] { return printer->Boots() > 1; }, kSecond));
  const std::string& c = g_console;
  EXPECT_EQ(c.find("now 1\n"), 0u);
  EXPECT_EQ(c.find("never"), std::string::npos);
  const size_t dump = c.find("-- buffered messages --\n");
  ASSERT_NE(dump, std::string::npos);
  EXPECT_EQ(c.find("kept 07 x"), std::string::npos);  // the oldest fell out
  EXPECT_NE(c.find("kept 08 x\n", dump), std::string::npos);
  EXPECT_NE(c.find("kept 39 x\n", dump), std::string::npos);
  EXPECT_NE(c.find("9 messages are lost.\n", dump), std::string::npos);
}

// The tick timer's count in nanoseconds outgrows 64 bits after 12.8 minutes.
TEST_F(Kernel, TheTickGoesOnPastThirteenMinutes) {
  Scenario s;
  static std::vector<SYSTIM> wakes;
  wakes.clear();
  s.Task(1, 10, true, [] {
    for (;;) {
      dly_tsk(100000);
      SYSTIM now = 0;
      get_tim(&now);
      wakes.push_back(now);
    }
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(801 * kSecond));
  ASSERT_EQ(wakes.size(), 8u);
  EXPECT_EQ(wakes.back(), 800000u);
}

// A task that ended is activated again by a handler while its ended context
// still idles: it starts afresh in a context of its own.
TEST_F(Kernel, ATaskActivatedWhileItsEndedContextIdlesStartsAfresh) {
  Scenario s;
  s.interrupts = {{4u << 16 | 50, [] { act_tsk(2); }}};
  s.Task(1, 10, true, [] {
    act_tsk(2);
    dly_tsk(5);
    Raise(50);
    Idle();
  });
  s.Task(2, 5, false, [] {
    Trace("task 2");
    ext_tsk();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(10 * kMilli));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"task 2", "task 2"}));
  EXPECT_EQ(kernel::DispatchCount(2), 2u);
}

// Stopping the board unwinds the frames of every task, running or waiting.
TEST_F(Kernel, StoppingTheBoardUnwindsEveryTask) {
  static int unwound;
  unwound = 0;
  struct Frame {
    ~Frame() { ++unwound; }
  };
  Scenario s;
  s.semaphores = {{1, true, 0, 1}};
  s.Task(1, 10, true, [] {
    Frame f;
    act_tsk(2);
    act_tsk(3);
    Idle();
  });
  s.Task(2, 5, false, [] {
    Frame f;
    wai_sem(1);
  });
  s.Task(3, 6, false, [] {
    Frame f;
    dly_tsk(100000);
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(10 * kMilli));
  EXPECT_EQ(unwound, 0);
  printer.reset();
  EXPECT_EQ(unwound, 3);
}

TEST_F(Kernel, TimeJumpsWhileEveryTaskWaits) {
  Scenario s;
  s.Task(1, 10, true, [] {
    dly_tsk(10000);
    Trace("woke");
    Idle();
  });
  auto printer = s.Boot();
  const uint64_t steps = vcpu::TheCpu().Steps();
  ASSERT_TRUE(printer->RunFor(11 * kSecond));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"woke"}));
  EXPECT_LT(vcpu::TheCpu().Steps() - steps, 300000u);
}

// A busy wait that reads only the clock skips from event to event in a few
// steps, and still ends at the tick that reaches its time; a loop that reads
// a register between its clock reads keeps its fine steps.
TEST_F(Kernel, ABusyWaitOnTheClockSkipsToTheNextEvent) {
  struct Case {
    const char* name;
    bool register_read;
    uint64_t min_steps, max_steps;
  };
  const Case cases[] = {{"clock only", false, 0, 2000}, {"clock and a register", true, 8000, ~uint64_t{0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static bool register_read;
    static SYSTIM waited;
    static uint64_t steps;
    register_read = c.register_read;
    Scenario s;
    s.Task(1, 10, true, [] {
      // Something on the board happens every 50 us (a motor's pulses).
      static std::function<void()> pulse;
      pulse = [] { vcpu::TheCpu().ScheduleIn(50 * vcpu::kMicro, pulse); };
      pulse();
      SYSTIM start = 0, now = 0;
      get_tim(&start);
      const uint64_t first = vcpu::TheCpu().Steps();
      do {
        get_tim(&now);
        if (register_read) board::RegRead32(kGer);
      } while (now - start < 20);
      waited = now - start;
      steps = vcpu::TheCpu().Steps() - first;
      Idle();
    });
    auto printer = s.Boot();
    ASSERT_TRUE(printer->RunFor(50 * kMilli));
    EXPECT_EQ(waited, 20u);
    EXPECT_GE(steps, c.min_steps);
    EXPECT_LE(steps, c.max_steps);
  }
}

// Taking and giving a semaphore is work: a copy of a mailbox word by word
// under one takes the calls' time, however long the task has run without
// anything happening; a busy wait on the clock with a semaphore between its
// reads still skips ahead in growing steps.
TEST_F(Kernel, SemaphoreCallsTakeTheirTimeAndLeaveASpinAsItWas) {
  static uint64_t elapsed, steps;
  static SYSTIM waited;
  Scenario s;
  s.semaphores = {{1, true, 1, 1}};
  s.Task(1, 10, true, [] {
    // A long quiet stretch first: the copy follows a spin.
    SYSTIM start = 0, now = 0;
    get_tim(&start);
    do {
      get_tim(&now);
    } while (now - start < 5);
    const vcpu::Nanos copy_start = vcpu::TheCpu().Now();
    for (int word = 0; word < 125; ++word) {
      wai_sem(1);
      sig_sem(1);
    }
    elapsed = vcpu::TheCpu().Now() - copy_start;

    get_tim(&start);
    const uint64_t first = vcpu::TheCpu().Steps();
    do {
      get_tim(&now);
      wai_sem(1);
      sig_sem(1);
    } while (now - start < 20);
    waited = now - start;
    steps = vcpu::TheCpu().Steps() - first;
    Idle();
  });
  auto printer = s.Boot();
  ASSERT_TRUE(printer->RunFor(kSecond));
  EXPECT_LT(elapsed, kMilli);
  EXPECT_EQ(waited, 20u);
  EXPECT_LT(steps, 2000u);
}

}  // namespace

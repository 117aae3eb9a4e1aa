// Device models of the simulated board, driven through the register-access
// layer from the test thread (no firmware running).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/support/split_counter_loop.h"

namespace {

using vcpu::kMicro;
using vcpu::kMilli;

class Devices : public ::testing::Test {
 protected:
  void SetUp() override { vcpu::TheCpu().PowerOn(); }
  // Lets virtual time pass by polling a harmless register.
  void Spend(vcpu::Nanos d) {
    const vcpu::Nanos end = vcpu::TheCpu().Now() + d;
    while (vcpu::TheCpu().Now() < end) board::RegRead32(0x01C20014);
  }
  board::Board board_{board::BoardOptions()};
};

TEST_F(Devices, AintcReportsTheHighestPriorityPendingEvent) {
  auto& a = board_.aintc();
  board::RegWrite32(0xFFFEE400 + 40, 6u << 16 | 9u << 8);  // event 41 ch 9, event 42 ch 6
  board::RegWrite32(0xFFFEE400 + 20, 6u);                  // event 20 ch 6
  board::RegWrite32(0xFFFEE304, (1u << 9) | (1u << 10));   // enable 41, 42
  board::RegWrite32(0xFFFEE300, 1u << 20);
  board::RegWrite32(0xFFFEE010, 1);
  board::RegWrite32(0xFFFEF500, 2);
  a.Raise(41);
  a.Raise(42);
  a.Raise(20);
  EXPECT_TRUE(vcpu::TheCpu().IrqLine());
  EXPECT_EQ(board::RegRead32(0xFFFEE904), 20u);  // channel 6, lower event first
  board::RegWrite32(0xFFFEE024, 20);             // clear its status
  EXPECT_EQ(board::RegRead32(0xFFFEE904), 42u);
  board::RegWrite32(0xFFFEF104, 0x80000000u | 6);  // nest at channel 6: only 0-5 pass
  EXPECT_EQ(board::RegRead32(0xFFFEE904), 0x80000000u);
  EXPECT_FALSE(vcpu::TheCpu().IrqLine());
  board::RegWrite32(0xFFFEF104, 0x80000000u | 0x100);
  board::RegWrite32(0xFFFEE384, 1u << 10);  // ECR2: disable 42
  EXPECT_EQ(board::RegRead32(0xFFFEE904), 41u);
  board::RegWrite32(0xFFFEE400 + 40, 6u << 16 | 1u << 8);  // event 41 to channel 1: the FIQ's
  EXPECT_EQ(board::RegRead32(0xFFFEE904), 0x80000000u);
  EXPECT_EQ(board::RegRead32(0xFFFEE900), 41u);
  EXPECT_FALSE(vcpu::TheCpu().IrqLine());
  a.Raise(41);  // already pending: nothing changes
  EXPECT_EQ(board::RegRead32(0xFFFEE900), 41u);
  EXPECT_FALSE(vcpu::TheCpu().IrqLine());
}

TEST_F(Devices, TimerTicksAndFreeRunningCounter) {
  // 1:2 half continuous with period interrupt, 3:4 half free-running.
  board::RegWrite32(0x01C20018, 23999);
  board::RegWrite32(0x01C20044, 1);
  board::RegWrite32(0x01C20020, (2u << 6) | (2u << 22));
  board::RegWrite32(0x01C20024, 3 | (1u << 2));
  const uint32_t c0 = board::RegRead32(0x01C20014);
  Spend(5 * kMilli);
  const uint32_t c1 = board::RegRead32(0x01C20014);
  EXPECT_NEAR(static_cast<double>(c1 - c0), 5 * 24000.0, 24000.0 * 0.05);
  EXPECT_TRUE(board_.aintc().Pending(21));
  EXPECT_TRUE(board::RegRead32(0x01C20044) & 2);
  board::RegWrite32(0x01C20044, 3);  // clear the status, keep the enable
  EXPECT_FALSE(board::RegRead32(0x01C20044) & 2);
}

// Where a wait ended, from its start: a poll call's and its loop's agree.
struct WaitOutcome {
  vcpu::Nanos time;
  uint64_t steps;
  uint32_t value;
};

// A poll call on the free-running counter ends at the very read its loop
// ends at (time, steps and value), whatever the counter's phase and however
// long the wait: the call skips the reads that could not end it.
TEST_F(Devices, CounterPollEndsAtTheReadOfItsLoop) {
  constexpr uint32_t kTim34 = 0x01C20014;
  vcpu::Cpu& cpu = vcpu::TheCpu();
  board::RegWrite32(0x01C20020, 2u << 22);  // 3:4 continuous
  board::RegWrite32(0x01C20024, 2 | (1u << 2));
  for (const uint32_t counts : {1u, 2u, 7u, 48u, 1000u, 24001u}) {
    for (const int phase : {0, 1, 2, 5}) {
      SCOPED_TRACE(testing::Message() << counts << " counts, phase " << phase);
      WaitOutcome outcomes[2];
      for (const bool as_call : {false, true}) {
        board::RegWrite32(kTim34, 0);
        const vcpu::Nanos origin = cpu.Now();
        const uint64_t steps = cpu.Steps();
        for (int i = 0; i < phase; ++i) board::RegWrite32(0x01C2001C, 0);  // a write takes a step
        const uint32_t start = board::RegRead32(kTim34);
        uint32_t value = 0;
        if (as_call) {
          value = board::RegPollCounter32(kTim34, start, counts);
        } else {
          while ((value = board::RegRead32(kTim34)) - start < counts) {
          }
        }
        outcomes[as_call] = WaitOutcome{cpu.Now() - origin, cpu.Steps() - steps, value};
      }
      EXPECT_EQ(outcomes[1].time, outcomes[0].time);
      EXPECT_EQ(outcomes[1].steps, outcomes[0].steps);
      EXPECT_EQ(outcomes[1].value, outcomes[0].value);
    }
  }
}

TEST_F(Devices, TimerPeriodEventsKeepTimeMovingAfterRestarts) {
  // Each restart freezes the count at whatever phase it stands; the next
  // period event must come once the count has reached the period, not a
  // fraction of a count early (where it would reschedule itself for ever).
  board::RegWrite32(0x01C20018, 23999);
  board::RegWrite32(0x01C20044, 1);
  board::RegWrite32(0x01C20020, 2u << 6);
  for (int restart = 0; restart < 200; ++restart) {
    board::RegWrite32(0x01C20024, 1 | (1u << 2));
    Spend(kMilli + restart * 37);
  }
  EXPECT_TRUE(board_.aintc().Pending(21));
}

TEST_F(Devices, TimerTickSurvivesRestartsAtAnyPhase) {
  board::RegWrite32(0x01C20018, 23999);
  board::RegWrite32(0x01C20044, 1);
  board::RegWrite32(0x01C20020, 2u << 6);
  board::RegWrite32(0x01C20024, 1 | (1u << 2));
  int ticks = 0;
  for (int restart = 0; restart < 20; ++restart) {
    // Rewriting the global control restarts the count at a phase that is
    // no whole number of counts.
    board::RegWrite32(0x01C20024, board::RegRead32(0x01C20024));
    const vcpu::Nanos end = vcpu::TheCpu().Now() + 2 * kMilli + 37 * restart;
    while (vcpu::TheCpu().Now() < end) {
      if (board::RegRead32(0x01C20044) & 2) {
        ++ticks;
        board::RegWrite32(0x01C20044, 3);
      }
    }
  }
  EXPECT_GE(ticks, 38);
  EXPECT_LE(ticks, 41);
}

TEST_F(Devices, WatchdogResetsAfterItsKeySequence) {
  board::RegWrite32(0x01C21C24, 8 | 3);  // watchdog mode
  board::RegWrite32(0x01C21C18, 2399);   // 100 us
  board::RegWrite32(0x01C21C1C, 0);
  board::RegWrite32(0x01C21C28, 0xA5C64000);
  EXPECT_EQ(vcpu::TheCpu().PendingStop(), vcpu::StopReason::kNone);
  bool reset = false;
  try {
    board::RegWrite32(0x01C21C28, 0xDA7E4000);
    Spend(200 * kMicro);
  } catch (const vcpu::CpuStop& stop) {
    reset = stop.reason == vcpu::StopReason::kReset;
  }
  EXPECT_TRUE(reset);
  EXPECT_EQ(vcpu::TheCpu().StopText(), "watchdog");
}

// The SDRAM keeps its contents while its controller refreshes it or while
// it refreshes itself; the controller's clock stopping outside self-refresh
// loses them.
TEST_F(Devices, SdramKeepsItsContentsThroughAClockStopOnlyInSelfRefresh) {
  constexpr uint32_t kSdrcr = 0xB000000C;
  constexpr uint32_t kDdrMdCtl = 0x01E27A00 + 4 * 6;  // PSC1 module 6
  constexpr uint32_t kPsc1PtCmd = 0x01E27120;
  auto set_ddr_module = [&](uint32_t state) {
    board::RegWrite32(kDdrMdCtl, state);
    board::RegWrite32(kPsc1PtCmd, 1);
    Spend(100 * kMicro);
  };
  for (bool self_refresh : {true, false}) {
    SCOPED_TRACE(self_refresh ? "in self-refresh" : "not in self-refresh");
    uint8_t& byte = board_.sdram()[0x123456];
    byte = 0x5A;
    if (self_refresh) board::RegWrite32(kSdrcr, (board::RegRead32(kSdrcr) & ~(1u << 23)) | 3u << 30);
    EXPECT_EQ(board_.ddr().SelfRefresh(), self_refresh);
    set_ddr_module(2);
    EXPECT_TRUE(board_.ddr().ClockStopped());
    set_ddr_module(3);
    board::RegWrite32(kSdrcr, board::RegRead32(kSdrcr) & ~(3u << 30));
    EXPECT_FALSE(board_.ddr().ClockStopped());
    EXPECT_EQ(byte, self_refresh ? 0x5A : 0);
  }
}

TEST_F(Devices, UartTakesOneCharacterTimePerByte) {
  board::RegWrite32(0x01D0C00C, 0x83);
  board::RegWrite32(0x01D0C020, 81);
  board::RegWrite32(0x01D0C024, 0);
  board::RegWrite32(0x01D0C00C, 3);
  EXPECT_NEAR(static_cast<double>(board_.console_uart().CharacterTime()), 86400.0, 100.0);
  board::RegWrite32(0x01D0C000, 'x');
  EXPECT_FALSE(board::RegRead32(0x01D0C014) & (1u << 5));  // still sending
  Spend(90 * kMicro);
  EXPECT_TRUE(board::RegRead32(0x01D0C014) & (1u << 5));
  EXPECT_EQ(board_.Console(), "x");
}

TEST_F(Devices, GpioEdgesRaiseTheBankInterrupt) {
  auto& g = board_.gpio();
  std::vector<bool> levels;
  g.OnLevelChange(5, [&](bool level) { levels.push_back(level); });
  board::RegWrite32(0x01E26008, 1);        // bank 0 interrupt
  board::RegWrite32(0x01E2602C, 1u << 3);  // falling edge on GP0[3]
  g.SetInput(3, true);
  EXPECT_FALSE(board_.aintc().Pending(42));
  g.SetInput(3, false);
  EXPECT_TRUE(board_.aintc().Pending(42));
  EXPECT_EQ(board::RegRead32(0x01E26034), 1u << 3);  // INTSTAT01
  board::RegWrite32(0x01E26034, 1u << 3);
  EXPECT_EQ(board::RegRead32(0x01E26034), 0u);
  // An output drives its pin only while its direction bit is clear.
  board::RegWrite32(0x01E26018, 1u << 5);
  EXPECT_TRUE(levels.empty());
  board::RegWrite32(0x01E26010, ~(1u << 5));
  board::RegWrite32(0x01E2601C, 1u << 5);
  EXPECT_EQ(levels, (std::vector<bool>{true, false}));
  EXPECT_EQ(board::RegRead32(0x01E26020) >> 5 & 1, 0u);  // IN_DATA shows the driven level
}

// A busy line polled between reads of the kernel's clock, as the SPI driver
// waits on the co-processor: the pin changes only at an event, so the wait
// sees its end at that event (or the read after the clock read that
// reached it) in few steps.
TEST_F(Devices, GpioPollBetweenClockReadsEndsAtTheEvent) {
  constexpr int kBusyPin = 6 * 16 + 2;  // GP6[2]
  constexpr uint32_t kInData67 = 0x01E26098;
  vcpu::Cpu& cpu = vcpu::TheCpu();
  board_.gpio().SetInput(kBusyPin, true);
  const vcpu::Nanos due = cpu.Now() + 200 * kMicro;  // a conversion's time
  cpu.Schedule(due, [&] { board_.gpio().SetInput(kBusyPin, false); });
  const uint64_t steps = cpu.Steps();
  while (board::RegRead32(kInData67) & (1u << 2)) cpu.Step(vcpu::StepKind::kClockRead);
  EXPECT_GE(cpu.Now(), due);
  EXPECT_LE(cpu.Now(), due + 250);
  EXPECT_LE(cpu.Steps() - steps, 40u);
}

TEST_F(Devices, ResetLineResetsTheBoard) {
  board::RegWrite32(0x01E26090, 1u << 5);     // SET_DATA67
  board::RegWrite32(0x01E26088, ~(1u << 5));  // bank 6 bit 5 an output, high
  EXPECT_EQ(vcpu::TheCpu().PendingStop(), vcpu::StopReason::kNone);
  EXPECT_THROW(board::RegWrite32(0x01E26094, 1u << 5), vcpu::CpuStop);
  EXPECT_EQ(vcpu::TheCpu().StopText(), "reset line");
}

TEST_F(Devices, FpgaMicrosecondCounterCountsDownWhileRunning) {
  board::RegWrite16(0x64000032, 0xFFFF);
  board::RegWrite16(0x64000030, 0xFFFF);
  board::RegWrite16(0x64000002, 1u << 4);
  Spend(1000 * kMicro);
  const uint32_t count = board_.fpga().UsCounter();
  EXPECT_NEAR(static_cast<double>(0xFFFFFFFFu - count), 1000.0, 20.0);
  board::RegWrite16(0x64000002, 0);
  Spend(500 * kMicro);
  EXPECT_NEAR(static_cast<double>(board_.fpga().UsCounter()), static_cast<double>(count), 2.0);
  board::RegWrite16(0x64000070, 1);
  board::RegWrite16(0x64000070, 0);
  board::RegWrite16(0x64000070, 1);
  EXPECT_EQ(board_.fpga().ServicePulses(), 2u);
}

// The microsecond wait on the FPGA's counter (read by its halves without
// tearing) ends at the very read its loop ends at: time, steps and value,
// also across borrows into the high half and while another device's events
// run during the wait.
TEST_F(Devices, FpgaMicrosecondWaitEndsAtTheReadOfItsLoop) {
  constexpr uint32_t kHigh = 0x64000032, kLow = 0x64000030;
  vcpu::Cpu& cpu = vcpu::TheCpu();
  struct Case {
    const char* name;
    uint32_t load;
    uint32_t counts;
    bool timer_events;  // a periodic timer runs beside the wait
  };
  const Case cases[] = {
      {"short wait", 0xFFFFFFFF, 10, false},
      {"across a borrow", 0x00050003, 40, false},
      {"long wait across borrows", 0xFFFFFFFF, 70000, false},
      {"timer events beside the wait", 0x00020010, 3000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitOutcome outcomes[2];
    for (const bool as_call : {false, true}) {
      board::RegWrite32(0x01C20024, 0);  // timer 1:2 stopped
      board::RegWrite16(0x64000002, 0);
      board::RegWrite16(kHigh, static_cast<uint16_t>(c.load >> 16));
      board::RegWrite16(kLow, static_cast<uint16_t>(c.load));
      if (c.timer_events) {
        board::RegWrite32(0x01C20010, 0);
        board::RegWrite32(0x01C20018, 239);  // every 10 us
        board::RegWrite32(0x01C20044, 1);
        board::RegWrite32(0x01C20020, 2u << 6);
        board::RegWrite32(0x01C20024, 3 | (1u << 2));
      }
      board::RegWrite16(0x64000002, 1u << 4);
      const vcpu::Nanos origin = cpu.Now();
      const uint64_t steps = cpu.Steps();
      const uint32_t start = static_cast<uint32_t>(board::RegRead16(kHigh)) << 16 | board::RegRead16(kLow);
      uint32_t value = 0;
      if (as_call) {
        value = board::RegPollSplitDownCounter16(kHigh, kLow, start, c.counts);
      } else {
        value = testsupport::SplitDownCounterWaitLoop(kHigh, kLow, start, c.counts);
      }
      outcomes[as_call] = WaitOutcome{cpu.Now() - origin, cpu.Steps() - steps, value};
    }
    EXPECT_EQ(outcomes[1].time, outcomes[0].time);
    EXPECT_EQ(outcomes[1].steps, outcomes[0].steps);
    EXPECT_EQ(outcomes[1].value, outcomes[0].value);
    EXPECT_GE(outcomes[0].time, c.counts * kMicro);
  }
}

TEST_F(Devices, RtcIgnoresWritesWhileLockedAndRollsOverTheCentury) {
  board::RegWrite32(0x01C23014, 0x42);  // locked: ignored
  uint8_t regs[board::Rtc::kFields];
  board_.rtc().Registers(regs);
  EXPECT_NE(regs[5], 0x42);
  board::RegWrite32(0x01C2306C, 0x83E70B13);
  board::RegWrite32(0x01C23070, 0x95A4F1E0);
  const uint8_t end_of_99[] = {0x59, 0x59, 0x23, 0x31, 0x12, 0x99};
  for (uint32_t i = 0; i < 6; ++i) board::RegWrite32(0x01C23000 + 4 * i, end_of_99[i]);
  board::RegWrite32(0x01C23040, 1);
  Spend(1100 * kMilli);
  board_.rtc().Registers(regs);
  EXPECT_EQ(regs[0], 0x00);
  EXPECT_EQ(regs[3], 0x01);
  EXPECT_EQ(regs[4], 0x01);
  EXPECT_EQ(regs[5], 0x00);
}

TEST_F(Devices, UnmappedAccessHaltsTheBoard) {
  EXPECT_THROW(board::RegRead32(0x12345678), vcpu::CpuStop);
  EXPECT_EQ(vcpu::TheCpu().PendingStop(), vcpu::StopReason::kHalt);
}

TEST_F(Devices, MemoryTranslationIsBounded) {
  EXPECT_EQ(board::BusToHost(0xC0000000), board_.sdram());
  EXPECT_EQ(board::HostToBus(board_.sdram() + 0x1234), 0xC0001234u);
  EXPECT_EQ(board::BusToHost(0xC7FFFFFF, 2), nullptr);  // runs past the end of SDRAM
  EXPECT_EQ(board::BusToHost(0xC8000000), nullptr);
  int local = 0;
  EXPECT_EQ(board::HostToBus(&local), 0u);
}

}  // namespace

// The millisecond and microsecond time bases and the time-out slots.
#include "firmware/driver/time_base.h"

#include <gtest/gtest.h>

#include "platform/cpu/vcpu.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kMicro;
using vcpu::kMilli;

TEST(MsTimeBase, ElapsedArithmetic) {
  CMsTimeBase base;
  struct Case {
    uint32_t start, now, elapsed_ms, elapsed_s;
  };
  const Case cases[] = {
      {0xFFFFFFF0, 0x00000010, 32, 0},   // across the 32-bit wrap
      {1000, 71000, 70000 % 65536, 70},  // intervals read modulo 65536 ms
      {5000, 6999, 1999, 1},
      {0, 65535, 65535, 65},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base.ElapsedMs(c.start, c.now), c.elapsed_ms) << c.start << " " << c.now;
    EXPECT_EQ(base.ElapsedSeconds(c.start, c.now), c.elapsed_s) << c.start << " " << c.now;
  }
  EXPECT_EQ(base.MsDuration(70000), 4464u);
  EXPECT_EQ(base.UsToMsDuration(123456), 0u);
}

// Virtual time a call takes, measured inside the firmware's task.
using fwtest::Duration;

TEST(TimeBases, WaitsTakeTheirLimitModulo65536) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    g_cUsTimeBase.InitUsTimer();
    const vcpu::Nanos short_wait = Duration([] { WaitUs(10); });
    EXPECT_GE(short_wait, 10 * kMicro);
    EXPECT_LE(short_wait, 14 * kMicro);
    EXPECT_LT(Duration([] { WaitMs(65536); }), kMilli);  // limit taken as 0
    WaitMs(1);                                           // start on a tick
    const vcpu::Nanos one = Duration([] { WaitMs(65537); });
    EXPECT_GE(one, kMilli / 2);  // ticks are whole milliseconds
    EXPECT_LE(one, 2 * kMilli);
    const vcpu::Nanos ms = Duration([] { WaitMs(250); });
    EXPECT_GE(ms, 249 * kMilli);
    EXPECT_LE(ms, 252 * kMilli);
    const vcpu::Nanos us = Duration([] { WaitUs(70000); });
    EXPECT_GE(us, 4464 * kMicro);
    EXPECT_LE(us, 4464 * kMicro + 600 * kMicro);
  }));
}

TEST(TimeBases, MicrosecondTicksFollowTime) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    g_cUsTimeBase.InitUsTimer();
    WaitMs(1);  // start on a tick
    const uint32_t a = g_cUsTimeBase.GetTickUs();
    WaitMs(2);  // between one and two milliseconds, whatever the tick's phase
    const uint32_t b = g_cUsTimeBase.GetTickUs();
    EXPECT_GE(b - a, 900u);
    EXPECT_LE(b - a, 2100u);
  }));
}

TEST(TimeoutSlots, RangeAndExpiry) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    EXPECT_EQ(StartTimeoutSlot(0, 100), -1);
    EXPECT_EQ(StartTimeoutSlot(7, 100), -1);
    EXPECT_EQ(IsTimeoutSlotRunning(7), 0);
    EXPECT_EQ(GetTimeoutRemaining(0), 0u);

    EXPECT_EQ(StartTimeoutSlot(3, 0), 0);
    EXPECT_EQ(IsTimeoutSlotRunning(3), 0);  // a zero limit has run out at once

    EXPECT_EQ(StartTimeoutSlot(6, 50), 0);
    EXPECT_EQ(IsTimeoutSlotRunning(6), -1);
    EXPECT_GT(GetTimeoutRemaining(6), 40u);
    WaitMs(20);
    const uint32_t left = GetTimeoutRemaining(6);
    EXPECT_GE(left, 28u);
    EXPECT_LE(left, 31u);
    WaitMs(40);
    EXPECT_EQ(IsTimeoutSlotRunning(6), 0);
    EXPECT_EQ(GetTimeoutRemaining(6), 0u);
  }));
}

TEST(TimeBases, LongBusyWaitsStayCheap) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    const uint64_t steps = vcpu::TheCpu().Steps();
    BusyWaitMs(10000);
    // Each tick still takes its interrupt; the waiting itself stays cheap.
    EXPECT_LT(vcpu::TheCpu().Steps() - steps, 200000u);
  }));
}

}  // namespace

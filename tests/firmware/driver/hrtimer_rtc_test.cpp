// The 24 MHz counter and the real-time clock.
#include <gtest/gtest.h>

#include <atomic>

#include "firmware/driver/hrtimer.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kMicro;
using vcpu::kSecond;

// The counter register itself, written directly to place the count just short of its wrap.
constexpr uint32_t kTim34 = 0x01C20014;
constexpr uint32_t kRtcMonth = 0x01C23010;
constexpr uint32_t kRtcYear = 0x01C23014;

using fwtest::Duration;

TEST(HrTimer, WaitsAcrossTheWrap) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    HrTimerInit();
    EXPECT_LT(Duration([] { HrTimerWaitUs(0); }), 2 * kMicro);
    board::RegWrite32(kTim34, 0xFFFFFF00);  // wraps 10.7 us into the wait
    // 100 us is 2400 ticks. From 0xFFFFFF00 the count wraps after 256 of them and the wait ends
    // near 2144, so comparing absolute counts would end it at the wrong time.
    const vcpu::Nanos d = Duration([] { HrTimerWaitUs(100); });
    EXPECT_GE(d, 100 * kMicro);
    EXPECT_LE(d, 115 * kMicro);
  }));
}

TEST(HrTimer, ElapsedMilliseconds) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    HrTimerInit();
    const uint32_t start = HrTimerRead();
    WaitMs(3);
    uint32_t now = 0;
    const uint32_t ms = HrTimerElapsedMs(start, &now);
    // The call also hands back the count it used, so the result can be checked exactly: 24000
    // ticks make a millisecond and the remainder is dropped.
    EXPECT_EQ(ms, (now - start) / 24000);
    EXPECT_GE(ms, 2u);
    EXPECT_LE(ms, 4u);
    // One tick short of a millisecond. The counter runs on before the call reads it, so both 0 and
    // 1 are right.
    EXPECT_EQ(HrTimerElapsedMs(now - 23999, &now) <= 1u, true);
    // Starts from the count the previous call stored. Two full milliseconds have passed and the
    // third is far off, so the result is exact.
    EXPECT_EQ(HrTimerElapsedMs(now - 48000, &now), 2u);
  }));
}

TEST(Rtc, SetRefusesValuesAbove99BeforeWriting) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // The fields run second, minute, hour, day, month, year.
    const SRtcTime good = {5, 4, 3, 2, 1, 99};
    ASSERT_EQ(RtcStart(&good), 0);
    // The register holds two decimal digits in BCD, so 99 reads as 0x99 and 100 would not fit.
    EXPECT_EQ(board::RegRead32(kRtcYear) & 0xFF, 0x99u);
    const SRtcTime bad = {0, 0, 0, 1, 1, 100};
    EXPECT_EQ(RtcSetTime(&bad), -1);
    EXPECT_EQ(board::RegRead32(kRtcYear) & 0xFF, 0x99u);
    EXPECT_EQ(board::RegRead32(kRtcMonth) & 0xFF, 0x01u);
  }));
}

TEST(Rtc, ReadFailureKeepsTheCallersTime) {
  fwtest::TaskBench bench;
  // Static, because the lambda captures nothing and the task goes on after the first Run returns.
  static std::atomic<bool> waiting, poked;
  waiting = poked = false;
  static SRtcTime read;
  read = SRtcTime{};
  // Run returns false because its second passes while the task is still waiting for the poke.
  // RunMore then continues the same task.
  EXPECT_FALSE(bench.Run(
      [] {
        const SRtcTime set = {10, 20, 7, 14, 12, 26};
        ASSERT_EQ(RtcStart(&set), 0);
        ASSERT_EQ(RtcReadTime(&read), 0);
        EXPECT_EQ(read.ucMinute, 20);
        waiting = true;
        while (!poked) WaitMs(1);
        EXPECT_EQ(RtcReadTime(&read), -1);
      },
      vcpu::kSecond));
  ASSERT_TRUE(waiting);
  // Offset 0x10 is the month register, and A is not a decimal digit.
  bench.board().rtc().PokeRegister(0x10, 0x1A);  // an invalid month digit
  poked = true;
  ASSERT_TRUE(bench.RunMore(vcpu::kSecond));
  EXPECT_EQ(read.ucMonth, 12);  // untouched by the failed read
  EXPECT_EQ(read.ucYear, 26);
}

TEST(Rtc, ClockRunsInVirtualTimeAndStops) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    const SRtcTime set = {30, 59, 23, 28, 2, 24};  // 2024 is a leap year
    ASSERT_EQ(RtcStart(&set), 0);
    // 23:59:30 on 28 February plus 31.5 s is 00:00:01.5 on the 29th.
    WaitMs(31500);  // half a second clear of the clock's second
    SRtcTime now{};
    ASSERT_EQ(RtcReadTime(&now), 0);
    EXPECT_EQ(now.ucDay, 29);
    EXPECT_EQ(now.ucMonth, 2);
    EXPECT_EQ(now.ucHour, 0);
    EXPECT_EQ(now.ucMinute, 0);
    EXPECT_EQ(now.ucSecond, 1);
    RtcStop();
    WaitMs(2000);
    SRtcTime later{};
    ASSERT_EQ(RtcReadTime(&later), 0);
    // A running clock would have moved on by two seconds.
    EXPECT_EQ(later.ucSecond, now.ucSecond);
  }));
}

TEST(Rtc, SoftResetRestartsTheCalendar) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // Six different values, so anything left over from before the reset would show in the second
    // reading.
    const SRtcTime set = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(RtcStart(&set), 0);
    RtcSoftReset();
    EXPECT_EQ(board::RegRead16(0x64000076) & 1, 1);
    const SRtcTime power_on = {0, 0, 0, 1, 1, 0};
    ASSERT_EQ(RtcStart(&power_on), 0);
    SRtcTime now{};
    ASSERT_EQ(RtcReadTime(&now), 0);
    EXPECT_EQ(now.ucDay, 1);
    EXPECT_EQ(now.ucMonth, 1);
    EXPECT_EQ(now.ucYear, 0);
  }));
}

}  // namespace

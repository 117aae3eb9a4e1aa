// The deadline slots on the kernel's millisecond clock.
#include <gtest/gtest.h>

#include "firmware/app/tasks.h"
#include "platform/kernel/kernel.h"
#include "tests/support/fw_bench.h"

namespace {

// Slots 0 and 7 are refused. CheckDeadline answers 1 for them, apart from -1 while time is left
// and 0 once it has run out, and the remaining time reads 1 rather than 0, so such a slot never
// looks expired.
TEST(Deadline, SlotRange) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    for (uint32_t slot : {0u, 7u}) {
      EXPECT_EQ(SetDeadline(slot, 10), -1);
      EXPECT_EQ(GetDeadlineRemaining(slot), 1u);
      EXPECT_EQ(CheckDeadline(slot), 1);
    }
  }));
}

TEST(Deadline, RunsOutAfterItsTime) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    EXPECT_EQ(SetDeadline(1, 30), 0);
    EXPECT_EQ(CheckDeadline(1), -1);
    EXPECT_GT(GetDeadlineRemaining(1), 25u);
    dly_tsk(31);
    EXPECT_EQ(CheckDeadline(1), 0);
    EXPECT_EQ(GetDeadlineRemaining(1), 0u);
  }));
}

TEST(Deadline, EndBeyondTheWrap) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // The clock starts 0x10 ms before the 32-bit wrap, so the end is numerically smaller than the
    // present time and a plain comparison would call it over at once.
    kernel::SetSystemTimeForTest(0xFFFFFFF0);
    EXPECT_EQ(SetDeadline(2, 0x20), 0);  // ends at 0x10 after the wrap
    EXPECT_EQ(CheckDeadline(2), -1);
    const uint32_t before_wrap = GetDeadlineRemaining(2);
    EXPECT_GE(before_wrap, 0x1Eu);
    EXPECT_LE(before_wrap, 0x20u);
    dly_tsk(0x18);  // past the wrap, not yet at the end
    EXPECT_EQ(CheckDeadline(2), -1);
    EXPECT_LE(GetDeadlineRemaining(2), 0x8u);
    // 0x18 + 0x10 = 0x28 ms have now passed, beyond the 0x20 set.
    dly_tsk(0x10);
    EXPECT_EQ(CheckDeadline(2), 0);
  }));
}

}  // namespace

// The processor's interrupt mask as the firmware switches it: DisableIrq and
// EnableIrq pairs nest, and the outermost EnableIrq gives back the state the
// outermost DisableIrq found, so a locked section inside a masked one (a
// handler's, the kernel's) does not let interrupts in early.
#include "firmware/driver/irq_mask.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using drvtest::kAintcSisr;

std::atomic<int> g_handled{0};
void CountInterrupt() { ++g_handled; }

void RaiseTestEvent() {
  board::RegWrite32(kAintcSisr, drvtest::kTestEvent);
  board::RegRead32(kAintcSisr);  // a further step point
}

TEST(IrqMask, NestedPairsUnmaskOnlyAtTheOutermostEnable) {
  fwtest::TaskBench bench;
  g_handled = 0;
  ASSERT_TRUE(bench.Run([] {
    drvtest::InstallTestHandler(CountInterrupt);
    DisableIrq();
    DisableIrq();
    RaiseTestEvent();
    EnableIrq();
    RaiseTestEvent();
    EXPECT_EQ(g_handled, 0);  // the outer section still holds
    EnableIrq();
    EXPECT_EQ(g_handled, 1);  // taken at once
  }));
}

TEST(IrqMask, PairInsideAMaskedSectionKeepsItMasked) {
  fwtest::TaskBench bench;
  g_handled = 0;
  ASSERT_TRUE(bench.Run([] {
    drvtest::InstallTestHandler(CountInterrupt);
    loc_cpu();
    DisableIrq();
    EnableIrq();
    RaiseTestEvent();
    EXPECT_EQ(g_handled, 0);
    unl_cpu();
    EXPECT_EQ(g_handled, 1);
    // An unmasked caller gets an unmasked processor back.
    DisableIrq();
    RaiseTestEvent();
    EXPECT_EQ(g_handled, 1);
    EnableIrq();
    EXPECT_EQ(g_handled, 2);
  }));
}

}  // namespace

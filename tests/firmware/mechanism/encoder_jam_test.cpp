// Encoder counters past the FPGA's 16 bits, and the jam and lock checks
// over the ribbon supply encoder on a shaft turned by hand.
#include <gtest/gtest.h>

#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/jam_check.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::DcMotors;
using board::Ribbon;
using fwtest::ErrorSet;
using mechtest::Ms;

TEST(EncoderCounter, CountsPastSixteenBitsAndChangesOnlyWithMotion) {
  fwtest::TaskBench bench;
  DcMotors& motors = bench.board().dc_motors();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    motors.Turn(Ribbon::kSupplyMotor, 50);
    // Clear sets a new starting point, so the 50 counts turned before it must not show up as a
    // change.
    ASSERT_EQ(g_RibEncSrc.Clear(), 0);
    // Starting from 1 proves that HasChanged really writes its 0.
    uint32_t changed = 1, count = 1;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(g_RibEncSrc.HasChanged(&changed), 0);
      EXPECT_EQ(changed, 0u);
    }
    motors.Turn(Ribbon::kSupplyMotor, 1);
    EXPECT_EQ(g_RibEncSrc.HasChanged(&changed), 0);
    EXPECT_EQ(changed, 1u);

    ASSERT_EQ(g_RibEncSrc.Clear(), 0);
    // Each turn stays below 65536 and is read before the next, which lets the count go on past 16
    // bits: three times 30000 is 90000, while the hardware counter ends at 90000 - 65536 = 24464.
    for (int i = 0; i < 3; ++i) {
      motors.Turn(Ribbon::kSupplyMotor, -30000);
      ASSERT_EQ(g_RibEncSrc.Read(&count), 0);
    }
    EXPECT_EQ(count, 90000u);
    EXPECT_EQ(motors.EncoderCount(0), 90000 % 65536);  // the FPGA's own counter wraps
    g_RibEncSrc.GetLast(&count);
    EXPECT_EQ(count, 90000u);

    // Motion while stopped is left out: the 10 counts are lost and Read still gives 90000.
    EXPECT_EQ(g_RibEncSrc.Stop(), 0);
    motors.Turn(Ribbon::kSupplyMotor, 10);
    g_RibEncSrc.Read(&count);
    EXPECT_EQ(count, 90000u);
    EXPECT_EQ(g_RibEncSrc.Start(), 0);
  }));
}

TEST(LockCheck, LockedAfterHalfASecondStill) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(g_cLockCheckRibbon.Start(), 0);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    uint32_t locked = 0;
    // Nothing turns the shaft here. The poll comes about once a millisecond, so the lock is seen
    // slightly late, which the upper bound of 505 allows for.
    while (locked == 0) {
      ASSERT_EQ(g_cLockCheckRibbon.Check(&locked), 0);
      WaitMs(1);
    }
    EXPECT_GT(Ms(vcpu::TheCpu().Now() - start), 500);
    EXPECT_LT(Ms(vcpu::TheCpu().Now() - start), 505);
  }));
}

TEST(LockCheck, FailsAtTheChangeAfterTheAllowedTravel) {
  fwtest::TaskBench bench;
  DcMotors& motors = bench.board().dc_motors();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    ASSERT_EQ(g_cLockCheckRibbon.Start(), 0);
    uint32_t locked = 0;
    uint32_t change = 0;
    int32_t result = 0;
    // The shaft moves before every check, so no standstill builds up and the travel alone ends the
    // loop: 13710 changes pass, the next one fails. The cap of 20000 ends the loop if the check
    // never fails.
    while (result == 0 && change < 20000) {
      motors.Turn(Ribbon::kSupplyMotor, 1);
      ++change;
      result = g_cLockCheckRibbon.Check(&locked);
      ASSERT_EQ(locked, 0u);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(change, 13711u);
  }));
}

TEST(JamCheck, StallRaisesTheArmedCodeAfterTwoSecondsStill) {
  fwtest::TaskBench bench;
  DcMotors& motors = bench.board().dc_motors();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    // With code 0 a stall still returns -1 but sets no error. Clearing the group first keeps the
    // error of the first round out of the second.
    for (uint32_t code : {0x6102u, 0u}) {
      SCOPED_TRACE(code);
      g_cErrorStatus.ClearGroup(0x6102);
      ASSERT_EQ(g_cJamCheckRibbon.Arm(1, 0, code), 0);
      for (int i = 0; i < 100; ++i) {  // a second of motion
        motors.Turn(Ribbon::kSupplyMotor, 3);
        WaitMs(10);
        ASSERT_EQ(g_cJamCheckRibbon.CheckMoving(), 0);
      }
      // The two seconds run from the last motion, not from Arm, which lies a second further back.
      const vcpu::Nanos still = vcpu::TheCpu().Now();
      int32_t result = 0;
      while (result == 0) {
        result = g_cJamCheckRibbon.CheckMoving();
        WaitMs(1);
      }
      EXPECT_EQ(result, -1);
      EXPECT_GT(Ms(vcpu::TheCpu().Now() - still), 2000);
      EXPECT_LT(Ms(vcpu::TheCpu().Now() - still), 2005);
      EXPECT_EQ(ErrorSet(0x6102), code != 0);
    }
  }));
}

TEST(JamCheck, RunOnPastTheLimitCallsTheJam) {
  fwtest::TaskBench bench;
  DcMotors& motors = bench.board().dc_motors();
  ASSERT_TRUE(bench.Run([&] {
    mechtest::PrepareMechanics();
    g_cJamCheckRibbon.Arm(1, 0, 0x6102);
    ASSERT_EQ(g_cJamCheckRibbon.Start(), 0);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    // Check returns 0 even on the pass that raises the jam, so the loop has to watch the error
    // status; the 3000 ms bound ends it if no jam comes.
    while (!ErrorSet(0x6102) && Ms(vcpu::TheCpu().Now() - start) < 3000) {
      motors.Turn(Ribbon::kSupplyMotor, 1);
      WaitMs(5);
      ASSERT_EQ(g_cJamCheckRibbon.Check(), 0);
    }
    EXPECT_GT(Ms(vcpu::TheCpu().Now() - start), 2000);  // changing at every check for longer than 2 s
    EXPECT_LT(Ms(vcpu::TheCpu().Now() - start), 2010);
  }));
}

}  // namespace

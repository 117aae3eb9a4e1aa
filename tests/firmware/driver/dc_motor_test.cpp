// DC and chopper motors on the simulated FPGA H-bridges and PWM channels.
#include "firmware/driver/dc_motor.h"

#include <gtest/gtest.h>

#include "firmware/base/model.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/time_base.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using Drive = board::DcMotors::Drive;
// The direction register holds two bits for a motor. For the channels tested here, channel n has
// bits 2n and 2n + 1, so channel 3 has 0x40 and 0x80.
constexpr uint32_t kDirection = 0x64000034;

uint16_t DirectionBits() {
  uint16_t bits = 0;
  g_FpgaReg.Read(kDirection, &bits);
  return bits;
}

TEST(DcMotor, EveryChopperMotorStartsAtPeriod2000AndHalfDuty) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    // The first four stand in the order of the model's channels, which later tests address by
    // number: supply is 1, cutter 2 and head/pinch 3.
    CFpgaChopMotor* motors[] = {
      &g_ChopRibbonTakeUp,
      &g_ChopRibbonSupply,
      &g_ChopCutter,
      &g_ChopHProll,
#if !MODEL_5310
      &g_ChopSlitterL,
      &g_ChopSlitterR,
      &g_ChopSlitPinch,
#endif
    };
    for (CFpgaChopMotor* m : motors) {
      uint32_t period = 0, duty = 0, state = 9;
      m->GetPeriod(&period);
      m->GetDuty(&duty);
      m->GetState(&state);
      EXPECT_EQ(period, 2000u);
      EXPECT_EQ(duty, 50u);
      EXPECT_EQ(state, kDcStopped);
    }
    auto& model = bench.board().dc_motors();
    // The same numbers as the entries in the list above: four motors on the 5310, seven otherwise.
    ASSERT_EQ(model.count(), kModel5310 ? 4 : 7);
    for (int i = 0; i < model.count(); ++i) {
      EXPECT_EQ(model.PwmPeriod(i), 2000);
      // Half duty is loaded although no motor turns. The direction bits, not the PWM, decide
      // whether the bridge drives.
      EXPECT_EQ(model.DutyPercent(i), 50u);
      // The ribbon drive holds both ribbon spools from start-up.
      EXPECT_EQ(model.drive(i), i < 2 ? Drive::kBrake : Drive::kOff) << i;
    }
  }));
}

TEST(DcMotor, OperationsSetTheirBitPairAndLeaveTheOthers) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    auto& model = bench.board().dc_motors();
    // Puts channel 0 in a known state, so that each operation on channel 3 below can be checked
    // for leaving it alone.
    ASSERT_EQ(g_ChopRibbonTakeUp.Brake(), 0);
    struct Case {
      int32_t (CFpgaChopMotor::*op)();
      uint16_t bits;  // head/pinch motor: mask A 0x40, mask B 0x80
      uint32_t state;
      Drive drive;
    };
    // Both bits set brake the motor and both clear let it go. GetState reports kDcStopped for
    // either, so only the bits and the drive column tell them apart.
    const Case cases[] = {
        {&CFpgaChopMotor::Forward, 0x80, kDcForward, Drive::kForward},
        {&CFpgaChopMotor::Reverse, 0x40, kDcReverse, Drive::kReverse},
        {&CFpgaChopMotor::Brake, 0xC0, kDcStopped, Drive::kBrake},
        {&CFpgaChopMotor::Stop, 0x00, kDcStopped, Drive::kOff},
    };
    for (const Case& c : cases) {
      EXPECT_EQ((g_ChopHProll.*c.op)(), 0);
      uint32_t state = 9;
      g_ChopHProll.GetState(&state);
      EXPECT_EQ(state, c.state);
      // 0x0F is the two bit pairs of channels 0 and 1, both braked. Forward on channel 3 must
      // therefore read back as 0x80 | 0x0F = 0x8F.
      EXPECT_EQ(DirectionBits(), c.bits | 0x0F);  // both ribbon motors stay braked
      EXPECT_EQ(model.drive(3), c.drive);
      EXPECT_EQ(model.drive(0), Drive::kBrake);
    }
    // A motor wired the other way round takes the opposite bits.
    CFpgaDcMotor plain(kDirection, 0x0004, kDirection, 0x0008, 0);
    // This object drives channel 1, the supply motor's, with its inversion off. Forward then sets
    // the pattern the model sees as reverse.
    plain.Forward();
    EXPECT_EQ(model.drive(1), Drive::kReverse);
    // Inversion swaps the stopped patterns too: without it Brake leaves both bits clear, which the
    // bridge takes as off. After SetInverted(1) the same call sets both and brakes.
    plain.Brake();
    EXPECT_EQ(model.drive(1), Drive::kOff);
    plain.SetInverted(1);
    plain.Brake();
    EXPECT_EQ(model.drive(1), Drive::kBrake);
  }));
}

TEST(DcMotor, DutyAndPeriodReachTheChannel) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    auto& model = bench.board().dc_motors();
    EXPECT_EQ(g_ChopCutter.SetDuty(100), 0);
    // The compare value is the period times the duty over 100: 2000 x 100 / 100 = 2000.
    EXPECT_EQ(model.PwmCompare(2), 2000);
    EXPECT_EQ(model.DutyPercent(2), 100u);
    EXPECT_EQ(g_ChopCutter.SetDuty(150), 0);  // more than the period: full duty
    // 2000 x 150 / 100 = 3000 is stored as it is. The output cannot be on for longer than its
    // period, so the duty stays at 100 percent.
    EXPECT_EQ(model.PwmCompare(2), 3000);
    EXPECT_EQ(model.DutyPercent(2), 100u);
    EXPECT_EQ(g_ChopCutter.SetDuty(0), 0);
    EXPECT_EQ(model.DutyPercent(2), 0u);
    // SetPeriod does not rescale the compare value, so a caller that changes the period has to set
    // the duty again to keep its ratio.
    EXPECT_EQ(g_ChopRibbonSupply.SetPeriod(1000), 0);
    EXPECT_EQ(model.PwmPeriod(1), 1000);
    EXPECT_EQ(model.DutyPercent(1), 100u);  // the compare value stayed at 1000
#if !MODEL_5310
    EXPECT_EQ(g_ChopSlitterR.SetPeriod(500), 0);  // one period for channels 2, 4, 5 and 6
    EXPECT_EQ(model.PwmPeriod(2), 500);
    EXPECT_EQ(model.PwmPeriod(6), 500);
#endif
  }));
}

TEST(DcMotor, SupplyMotorTurnsItsEncoderAtItsDuty) {
  fwtest::TaskBench bench;
  // At full duty channel 1 makes 1000 encoder counts a second. Half duty for 200 ms gives 1000 x
  // 0.5 x 0.2 = 100 counts, as checked below.
  bench.board().dc_motors().SetSpeed(1, 1000.0);
  ASSERT_TRUE(bench.Run([] {
    g_cUsTimeBase.InitUsTimer();
    g_ChopRibbonSupply.SetDuty(50);
    g_ChopRibbonSupply.Reverse();
    WaitMs(200);
    // Braked before the encoder is read, so that the count belongs to the 200 ms and does not go
    // on growing.
    g_ChopRibbonSupply.Brake();
    uint32_t count = 0;
    EXPECT_EQ(g_FpgaReg.ReadEncoder(0, &count), 0);
    EXPECT_NEAR(count, 100, 2);
  }));
}

}  // namespace

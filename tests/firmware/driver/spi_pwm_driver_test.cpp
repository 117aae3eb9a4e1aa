// The SPI and PWM drivers on the simulated SPI controllers and eHRPWM
// modules, through their entries and the board driver's codes.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/driver/board_driver.h"
#include "firmware/driver/driver_handle.h"
#include "firmware/driver/pwm_driver.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"
#include "tests/support/spi_test_slave.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vcpu::kMilli;

// Pins are numbered 16 to a bank, which makes this pin 98.
constexpr int kBusyPin = 6 * 16 + 2;  // GP6[2]

// Puts a recording slave on each port, the coprocessor on 0 and the flash on 1, so a test can
// check both what was sent and that the other port stayed quiet.
class SpiDriver : public ::testing::Test {
 protected:
  SpiDriver() {
    bench_.board().spi(0).Attach(&coprocessor_);
    bench_.board().spi(1).Attach(&flash_);
  }
  fwtest::TaskBench bench_;
  fwtest::SpiTestSlave coprocessor_;
  fwtest::SpiTestSlave flash_;
};

TEST_F(SpiDriver, OpenConfiguresBothPortsAsPolledMasters) {
  ASSERT_TRUE(bench_.Run([] {
    uint32_t handle = 0;
    EXPECT_EQ(spi_driver_open(&handle), 0);
    EXPECT_EQ(handle, kDriverHandle);
    // Both ports share these settings; they differ only in the format and pin words checked after
    // the loop.
    for (uint32_t base : {0x01C41000u, 0x01F0E000u}) {
      EXPECT_EQ(board::RegRead32(base + 0x04), 3u | 1u << 24);  // master, enabled
      EXPECT_EQ(board::RegRead32(base + 0x48), 0x32323232u);
      EXPECT_EQ(board::RegRead32(base + 0x08), 0u);
      EXPECT_EQ(board::RegRead32(base + 0x3C) & (1u << 28), 1u << 28);
    }
    EXPECT_EQ(board::RegRead32(0x01C41050), 8u | 149u << 8 | 1u << 16);
    EXPECT_EQ(board::RegRead32(0x01F0E050), 8u | 4u << 8 | 1u << 16);
    EXPECT_EQ(board::RegRead32(0x01C41014), 0xE00u);      // no chip-select pin
    EXPECT_EQ(board::RegRead32(0x01F0E014), 0xE00u | 1);  // chip select 0
  }));
}

TEST_F(SpiDriver, FrameHeldAcrossTransfersUntilTheEndFlag) {
  // SPI clocks a byte in for every byte out, so the four zeros are used up by the four command
  // bytes and 0xC2 meets the first byte of the read.
  flash_.Reply({0, 0, 0, 0, 0xC2, 0x20, 0x16});
  ASSERT_TRUE(bench_.Run([this] {
    uint32_t handle = 0;
    ASSERT_EQ(spi_driver_open(&handle), 0);
    const uint8_t command[4] = {0x03, 0x12, 0x34, 0x56};
    // The last argument is the end flag: 0 leaves the slave selected, 1 releases it after the
    // final byte.
    EXPECT_EQ(BspSpiTransfer(1, 4, command, 0, nullptr, 0), 0);
    EXPECT_TRUE(flash_.selected());  // held for the next transfer
    uint8_t reply[3] = {};
    EXPECT_EQ(BspSpiTransfer(1, 0, nullptr, 3, reply, 1), 0);
    EXPECT_FALSE(flash_.selected());
    EXPECT_EQ(Bytes(reply, reply + 3), (Bytes{0xC2, 0x20, 0x16}));
    const uint8_t write_enable = 0x06;
    EXPECT_EQ(spi_driver_transfer(1, 1, &write_enable, 0, nullptr, 1), 0);
    EXPECT_FALSE(flash_.selected());  // released after its only byte
  }));
  ASSERT_EQ(flash_.frames().size(), 2u);
  // Seven bytes in one frame prove that the select line did not drop between the two calls. The
  // three zeros are what the master sends while it reads.
  EXPECT_EQ(flash_.frames()[0], (Bytes{0x03, 0x12, 0x34, 0x56, 0, 0, 0}));
  EXPECT_EQ(flash_.frames()[1], (Bytes{0x06}));
  EXPECT_TRUE(coprocessor_.frames().empty());
}

TEST_F(SpiDriver, CoprocessorBusyLineGuardsBothPhases) {
  coprocessor_.Reply({0, 0, 0, 0, 0, 0, 0x5A});  // three bytes clocked in while the command goes out
  ASSERT_TRUE(bench_.Run([this] {
    uint32_t handle = 0;
    ASSERT_EQ(spi_driver_open(&handle), 0);
    uint32_t busy = 99;
    EXPECT_EQ(SpiReadBusyPin(&busy), 0);
    EXPECT_EQ(busy, 0u);
    // Busy before the transfer: nothing is sent.
    bench_.board().gpio().SetInput(kBusyPin, true);
    EXPECT_EQ(SpiReadBusyPin(&busy), 0);
    // The pin's bit comes back in place, 1 << 2 = 4, and not reduced to 1.
    EXPECT_EQ(busy, 4u);
    const uint8_t command[3] = {0x11, 0x03, 0x14};
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(spi_driver_transfer(0, 3, command, 0, nullptr, 1), -1);
    // The driver waits for the line to drop and gives up only after more than 100 ms.
    EXPECT_GT(vcpu::TheCpu().Now() - start, 100 * kMilli);
    EXPECT_TRUE(coprocessor_.frames().empty());
    // Busy while it works on the command: the reply is read once it drops.
    bench_.board().gpio().SetInput(kBusyPin, false);
    // Set up before the transfer because that call blocks: the line has to fall by itself 5 ms
    // from here, while the driver is waiting.
    vcpu::TheCpu().ScheduleIn(5 * kMilli, [this] { bench_.board().gpio().SetInput(kBusyPin, false); });
    // Raises the line on the third and last command byte, so the transfer starts while idle and
    // finds the coprocessor busy just before the reply phase.
    coprocessor_.OnByte([this](size_t count) {
      if (count == 3) bench_.board().gpio().SetInput(kBusyPin, true);
    });
    uint8_t reply[4] = {};
    EXPECT_EQ(spi_driver_transfer(0, 3, command, 4, reply, 1), 0);
    // The start time is from before the refused transfer, so its 100 ms and the 5 ms of this one
    // add up.
    EXPECT_GE(vcpu::TheCpu().Now() - start, 105 * kMilli);
    EXPECT_EQ(reply[3], 0x5A);
    // Only ports 0 and 1 exist, so port 2 is refused even with nothing to transfer.
    EXPECT_EQ(spi_driver_transfer(2, 0, nullptr, 0, nullptr, 1), -1);
  }));
  ASSERT_EQ(coprocessor_.frames().size(), 1u);
  // Three command bytes and four reply bytes share one frame; the wait between them does not
  // release the slave.
  EXPECT_EQ(coprocessor_.frames()[0].size(), 7u);
}

// ---- PWM ----

constexpr uint32_t kPwm1 = 0x01F02000;

TEST(PwmDriver, OpenLeavesBothModulesStandingAndLogs) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    uint32_t handle = 0;
    EXPECT_EQ(pwm_driver_open(&handle), 0);
    EXPECT_EQ(handle, kDriverHandle);
    EXPECT_TRUE(board::RegRead32(0x01C14180) & (1u << 12));
    for (uint32_t base : {0x01F00000u, kPwm1}) {
      // The counters are set to count up, but with a period of 0 they have nowhere to go, which is
      // how the modules stand still.
      EXPECT_EQ(board::RegRead16(base + 0x0A), 0);                   // TBPRD
      EXPECT_EQ(board::RegRead16(base + 0x00), 3u << 4 | 3u << 10);  // up, sync out off, /8
      EXPECT_EQ(board::RegRead16(base + 0x32), 4);                   // CMPA up, no interrupt
    }
  }));
  EXPECT_NE(fwtest::ConsoleText(bench.board()).find("pwm ok 4"), std::string::npos);
}

TEST(PwmDriver, ControlCodes) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    uint32_t handle = 0;
    ASSERT_EQ(pwm_driver_open(&handle), 0);
    auto& pwm0 = bench.board().ehrpwm(0);
    struct Case {
      uint32_t code;
      BspWord args[4];
      int32_t result;
    };
    // Code 0 takes module, output, period and duty in thousandths; modules and outputs are 0 or 1.
    // Code 1 takes a module and a value, of which 4 is accepted and 5 is not. A bad argument gives
    // -1, an unknown code -3.
    const Case cases[] = {
        {0, {0, 1, 1000, 500}, 0},    // output B: CMPA 500, TBPRD 999
        {0, {0, 0, 1000, 1001}, -1},  // duty above 1000
        {0, {2, 0, 1000, 500}, -1},  {0, {0, 2, 1000, 500}, -1}, {1, {0, 4}, 0}, {1, {0, 5}, -1}, {9, {0}, -3},
    };
    for (const Case& c : cases) {
      // The ioctl takes a writable array, so it gets a copy of the constant case.
      BspWord args[4] = {c.args[0], c.args[1], c.args[2], c.args[3]};
      EXPECT_EQ(pwm_driver_ioctl(handle, c.code, args), c.result) << c.code;
    }
    // Still the values of the first case: the register holds the period less one, 1000 - 1 = 999,
    // and the refused calls after it changed neither number.
    EXPECT_EQ(pwm0.Period(), 999);
    EXPECT_EQ(pwm0.CompareA(), 500);
    EXPECT_DOUBLE_EQ(pwm0.OutputHighFraction(1), 0.5);
    // Code 1 stored its 4 in this three-bit field, and the refused 5 did not replace it.
    EXPECT_EQ((board::RegRead16(0x01F00000) >> 10) & 7, 4);
    BspWord args[4] = {0, 0, 1000, 0};
    EXPECT_EQ(pwm_driver_ioctl(handle, 0, args), 0);
    EXPECT_DOUBLE_EQ(pwm0.OutputHighFraction(0), 0.0);  // duty 0 holds output A low
    EXPECT_EQ(pwm_driver_ioctl(handle + 1, 0, args), -1);
  }));
}

TEST(PwmDriver, Module1StartsItsEventInterruptWithItsFirstDuty) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    // WaitUs below runs on this timer, so it has to be started first.
    g_cUsTimeBase.InitUsTimer();
    uint32_t handle = 0;
    ASSERT_EQ(pwm_driver_open(&handle), 0);
    auto& pwm1 = bench.board().ehrpwm(1);
    BspWord args[4] = {1, 0, 9375, 500};  // 9375 x 53.3 ns = 500 us
    EXPECT_EQ(pwm_driver_ioctl(handle, 0, args), 0);
    // The first duty adds the interrupt enable, bit 3, to the 4 that opening the driver left
    // there.
    EXPECT_EQ(board::RegRead16(kPwm1 + 0x32), 4 | 1u << 3);
    EXPECT_EQ(board::RegRead16(kPwm1 + 0x00) & 3, 0);  // counting
    WaitUs(10000);
    // 10000 us / 500 us = 20 periods. An event left uncleared would hold back the ones after it
    // and the count would fall short.
    EXPECT_EQ(pwm1.EventInterrupts(), 20u);  // every period, each one cleared by its handler
    BspWord stop[4] = {1, 0, 9375, 0};
    EXPECT_EQ(pwm_driver_ioctl(handle, 0, stop), 0);
    WaitUs(5000);
    // Ten more periods would have fitted into these 5000 us; with duty 0 none of them raises an
    // event.
    EXPECT_EQ(pwm1.EventInterrupts(), 20u);
    BspWord module[1] = {1};
    // Codes 2 and 3 need just the module number and switch the interrupt enable on and off,
    // leaving the rest of the register as it was.
    EXPECT_EQ(pwm_driver_ioctl(handle, 2, module), 0);
    EXPECT_EQ(board::RegRead16(kPwm1 + 0x32), 4 | 1u << 3);
    EXPECT_EQ(pwm_driver_ioctl(handle, 3, module), 0);
    EXPECT_EQ(board::RegRead16(kPwm1 + 0x32), 4);
  }));
}

}  // namespace

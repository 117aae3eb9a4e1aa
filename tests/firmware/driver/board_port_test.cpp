// The kernel's board port: console output, interrupt definition, the
// translation table, the unregistered-interrupt trap, the serial-port layer
// and the sleep routine.
#include "firmware/driver/board_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "firmware/driver/hrtimer.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using drvtest::kAintcSisr;
constexpr uint32_t kAintcEisr = 0xFFFEE028;
constexpr uint32_t kAintcEicr = 0xFFFEE02C;
constexpr uint32_t kAintcEsr1 = 0xFFFEE300;
constexpr uint32_t kAintcCmr0 = 0xFFFEE400;

TEST(BoardPort, LineFeedGoesOutAsCarriageReturnLineFeed) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    WaitMs(1);  // the start-up lines have left the transmitter
    bench.board().ClearConsole();
    for (char c : std::string("A\n\rB")) BoardPutChar(c);
    WaitMs(1);  // the last character leaves the transmitter
  }));
  EXPECT_EQ(bench.board().Console(), "A\r\n\rB");
}

void TestHandler() {}

TEST(BoardPort, DefinesAnInterruptUpToEvent94) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    BoardDefineInterrupt(11u << 16 | 94, TestHandler);
    EXPECT_EQ(g_IntHandlerTable[94], TestHandler);
    EXPECT_EQ((board::RegRead32(kAintcCmr0 + 92) >> 16) & 0xFF, 11u);
    EXPECT_TRUE(board::RegRead32(kAintcEsr1 + 8) & (1u << 30));
  }));
}

TEST(BoardPort, EventAbove94StopsWithTheAssertion) {
  fwtest::TaskBench bench;
  EXPECT_FALSE(bench.Run([] { BoardDefineInterrupt(11u << 16 | 95, TestHandler); }));
  EXPECT_TRUE(bench.printer().Halted());
  EXPECT_NE(fwtest::ConsoleText(bench.board()).find("Assertion `event < MAX_INT_NUM' failed."), std::string::npos);
}

TEST(BoardPort, EnabledEventWithoutHandlerTraps) {
  fwtest::TaskBench bench;
  EXPECT_FALSE(bench.Run([] {
    board::RegWrite32(kAintcCmr0 + 28, 12u << 16);  // event 30 on channel 12
    board::RegWrite32(kAintcEsr1, 1u << 30);
    board::RegWrite32(kAintcSisr, 30);
    WaitMs(1);
  }));
  EXPECT_TRUE(bench.printer().Halted());
  EXPECT_NE(fwtest::ConsoleText(bench.board()).find("2 Unregistered Interrupt occurs."), std::string::npos);
}

TEST(BoardPort, OnlyTheFirstEightMegabytesOfSdramAreCached) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {}));
  const uint32_t* table = board::BusPtr<uint32_t>(kTranslationTable);
  EXPECT_EQ(table[0xC07], 0xC0700000u | 0xC1E);  // 0xC07FFFFF
  EXPECT_EQ(table[0xC08], 0xC0800000u | 0xC12);  // 0xC0800000
  EXPECT_EQ(table[0xBFF], 0xBFF00000u | 0xC12);
  EXPECT_EQ(table[0xC00], 0xC0000000u | 0xC1E);
}

constexpr uint32_t kUart1Ier = 0x01D0C004;
constexpr uint32_t kUart1Lcr = 0x01D0C00C;

// Ports 1 and 2 on the console's UART: opening programs it; a character goes
// out when the transmitter is free and is refused while it is busy; a
// received one is read once; the callbacks are the UART's interrupt enables.
TEST(BoardPort, SerialPortsOnTheConsoleUart) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    board::Board& b = bench.board();
    WaitMs(1);  // the start-up lines have left the transmitter
    b.ClearConsole();
    SioInitialize();
    EXPECT_EQ(SioOpenPort(0, 0), nullptr);
    EXPECT_EQ(SioOpenPort(3, 0), nullptr);
    EXPECT_FALSE(SioPortIsOpen(1));
    board::RegWrite32(kUart1Ier, 3);
    board::RegWrite32(kUart1Lcr, 0x1B);
    SSerialPort* port = SioOpenPort(1, 0x1234);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(SioPortIsOpen(1));
    EXPECT_FALSE(SioPortIsOpen(2));
    EXPECT_EQ(board::RegRead32(kUart1Ier), 0u);
    EXPECT_EQ(board::RegRead32(kUart1Lcr), 3u);
    EXPECT_EQ(b.console_uart().CharacterTime(), 86400u);  // 10 bits at 115200 baud

    EXPECT_TRUE(SioSendChar(port, 'O'));
    EXPECT_FALSE(SioSendChar(port, 'X'));
    HrTimerWaitUs(100);
    EXPECT_TRUE(SioSendChar(port, 'K'));
    HrTimerWaitUs(100);
    EXPECT_EQ(b.Console(), "OK");

    EXPECT_EQ(SioReceiveChar(port), -1);
    b.console_uart().Receive('r');
    EXPECT_EQ(SioReceiveChar(port), 'r');
    EXPECT_EQ(SioReceiveChar(port), -1);

    const struct {
      std::function<void()> change;
      uint32_t ier;
    } kCallbackSteps[] = {
        {[&] { SioEnableCallback(port, kSioReceiveCallback); }, 1},
        {[&] { SioEnableCallback(port, kSioTransmitCallback); }, 3},
        {[&] { SioDisableCallback(port, kSioReceiveCallback); }, 2},
        {[&] { SioDisableCallbacks(port); }, 0},
        {[&] { SioEnableCallbacks(port); }, 3},
        {[&] { SioDisableCallback(port, kSioTransmitCallback); }, 1},
    };
    for (const auto& step : kCallbackSteps) {
      step.change();
      EXPECT_EQ(board::RegRead32(kUart1Ier), step.ier);
    }
    SioDisableCallbacks(port);

    SioClosePort(port);
    EXPECT_FALSE(SioPortIsOpen(1));
    EXPECT_NE(SioOpenPort(2, 0), nullptr);
    EXPECT_TRUE(SioPortIsOpen(2));
  }));
}

board::Board* g_board;
bool g_sdram_awake_in_handler;

// The sleep routine keeps the SDRAM in self-refresh with its clock stopped
// while the processor waits; the interrupt that wakes it brings the SDRAM
// back before its handler runs, and the SDRAM kept what it held.
TEST(BoardPort, SleepKeepsTheSdramInSelfRefreshUntilAnInterrupt) {
  fwtest::TaskBench bench;
  g_board = &bench.board();
  g_sdram_awake_in_handler = false;
  bool asleep_meanwhile = false;
  vcpu::Nanos slept = 0;
  uint8_t kept = 0;
  ASSERT_TRUE(bench.Run([&] {
    board::Board& b = bench.board();
    uint8_t& byte = b.sdram()[0x900000];
    byte = 0xA5;
    drvtest::InstallTestHandler(
        [] { g_sdram_awake_in_handler = !g_board->ddr().SelfRefresh() && !g_board->ddr().ClockStopped(); });
    board::RegWrite32(kAintcEicr, 21);  // only the test event wakes it, not the kernel tick
    vcpu::Cpu& cpu = vcpu::TheCpu();
    cpu.ScheduleIn(4 * vcpu::kMilli, [&] { asleep_meanwhile = b.ddr().SelfRefresh() && b.ddr().ClockStopped(); });
    cpu.ScheduleIn(5 * vcpu::kMilli, [&] { b.aintc().Raise(drvtest::kTestEvent); });
    slept = fwtest::Duration([] { SleepInInternalRam(); });
    board::RegWrite32(kAintcEisr, 21);
    kept = byte;
  }));
  EXPECT_TRUE(asleep_meanwhile);
  EXPECT_TRUE(g_sdram_awake_in_handler);
  EXPECT_GE(slept, 5 * vcpu::kMilli);
  EXPECT_LT(slept, 6 * vcpu::kMilli);
  EXPECT_EQ(kept, 0xA5);
  EXPECT_FALSE(bench.board().ddr().SelfRefresh());
}

}  // namespace

// The kernel's board port: console output, interrupt definition, the
// translation table and the unregistered-interrupt trap.
#include "firmware/driver/board_port.h"

#include <gtest/gtest.h>

#include "firmware/core/time_base.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using drvtest::kAintcSisr;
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

}  // namespace

// The firmware boots on the simulated board, runs its four tasks with their
// periods, stops softly and resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "firmware/app/tasks.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/kernel.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kMilli;
using vcpu::kSecond;

// Positions of the lines in the console text, npos for a missing one.
std::vector<size_t> Positions(const std::string& text, const std::vector<std::string>& lines) {
  std::vector<size_t> at;
  for (const auto& line : lines) at.push_back(text.find(line));
  return at;
}

TEST(Boot, StartsTheTasksInOrder) {
  auto printer = fwtest::BootPrinter();
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  const std::string text = fwtest::ConsoleText(printer->board());
  const auto at = Positions(text, {"Sample program starts (exinf = 1).\n", "APP Task is active.\n",
                                   "USB Task is active.\n", "LED Task is active.\n"});
  for (size_t p : at) ASSERT_NE(p, std::string::npos) << text;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
  EXPECT_EQ(printer->Boots(), 1);
}

TEST(Boot, UsbTaskStepsEveryTwoMilliseconds) {
  auto printer = fwtest::BootPrinter();
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  // Measured once the first main-loop passes are over: the start-up's status
  // notices go out first, each waiting out the driver's limit with no host
  // to take it, and the USB task gets few periods meanwhile.
  ASSERT_TRUE(printer->RunFor(kSecond));
  const uint64_t before = kernel::DispatchCount(3);
  ASSERT_TRUE(printer->RunFor(kSecond));
  // A step gets the CPU once, and once more when it had to wait for mailbox
  // semaphore 6 while the application task held it.
  const uint64_t dispatches = kernel::DispatchCount(3) - before;
  EXPECT_GE(dispatches, 490u);
  EXPECT_LE(dispatches, 2 * 501u);
}

// The state LEDs start with a 500 ms blink period, which the LED task sleeps.
TEST(Boot, LedTaskSleepsTheBlinkPeriod) {
  auto printer = fwtest::BootPrinter();
  std::vector<vcpu::Nanos> passes;
  uint16_t last = 0;
  printer->board().fpga().OnWrite(board::Fpga::kServicePulse, [&](uint16_t value) {
    // Each pass pulses set, clear, set: count its first rising edge.
    const vcpu::Nanos now = vcpu::TheCpu().Now();
    if ((value & 1) && !(last & 1) && (passes.empty() || now - passes.back() > kMilli)) passes.push_back(now);
    last = value;
  });
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  passes.clear();
  ASSERT_TRUE(printer->RunFor(2 * kSecond));
  ASSERT_GE(passes.size(), 3u);
  // A pass pulses after its own work, which the application task's main
  // loop can hold up by some microseconds: the pulses, not the sleeps, vary.
  for (size_t i = 1; i < passes.size(); ++i) {
    EXPECT_GE(passes[i] - passes[i - 1], 499 * kMilli);
    EXPECT_LT(passes[i] - passes[i - 1], 510 * kMilli);
  }
}

TEST(Boot, SoftStopEndsTheTasksAndRebootsWithStateKept) {
  auto printer = fwtest::BootPrinter();
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  printer->board().ClearConsole();
  SetQuitMainLoop();  // the CPU is paused: the flag is a plain word
  ASSERT_TRUE(printer->RunUntil([&] { return printer->Boots() == 2; }, 5 * kSecond));
  EXPECT_EQ(printer->LastResetReason(), "watchdog");
  ASSERT_TRUE(printer->RunFor(kSecond));
  const std::string text = fwtest::ConsoleText(printer->board());
  // The buffered log repeats the last lines; the reset cuts off the line end
  // still in the transmitter.
  const auto at =
      Positions(text, {"APP fin\n", "all task is terminated\n", "-- buffered messages --\n", "End Kernel.....!"});
  for (size_t p : at) ASSERT_NE(p, std::string::npos) << text;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
  EXPECT_NE(text.find("Sample program starts (exinf = 1).\n", at[3]), std::string::npos) << text;
  // A task that woke before the kernel ended says so after the application.
  for (const char* line : {"USB fin\n", "LED fin\n"}) {
    const size_t p = text.find(line);
    if (p != std::string::npos) {
      EXPECT_GT(p, at[0]);
    }
  }
}

TEST(Boot, SameRunTwiceGivesTheSameConsole) {
  std::string first, second;
  for (std::string* out : {&first, &second}) {
    auto printer = fwtest::BootPrinter();
    ASSERT_TRUE(printer->RunFor(3 * kSecond));
    *out = printer->board().Console();
  }
  EXPECT_EQ(first, second);
}

}  // namespace

namespace {

TEST(Boot, HardResetRebootsAtOnce) {
  fwtest::TaskBench bench;
  static int runs;
  runs = 0;
  ASSERT_TRUE(bench.Run([] {
    if (++runs > 1) return;  // the body runs again after the reboot
    // Bank 6 bit 5 driven high as an output, as the board set-up leaves it.
    board::RegWrite32(0x01E26088, board::RegRead32(0x01E26088) & ~(1u << 5));
    board::RegWrite32(0x01E26090, 1u << 5);
    HardReset();
    ADD_FAILURE() << "HardReset returned";
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(bench.printer().Boots(), 2);
  EXPECT_EQ(bench.printer().LastResetReason(), "reset line");
  EXPECT_NE(fwtest::ConsoleText(bench.board()).find("Hard reset"), std::string::npos);
}

TEST(Boot, RequestResetModes) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    g_ulQuitMainLoop = 0;
    RequestReset(0);
    EXPECT_EQ(g_ulQuitMainLoop, 1u);
    g_ulQuitMainLoop = 0;
    RequestReset(2);
    EXPECT_EQ(g_ulQuitMainLoop, 1u);
  }));
  EXPECT_EQ(bench.printer().Boots(), 1);
}

}  // namespace

// An access that no device answers is the processor's data abort: in a task
// the handler logs it, the refused task exception is recorded and the task
// goes on behind the access; in a handler or with the CPU locked the kernel
// ends and the watchdog resets the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/kernel/kernel.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

constexpr uint32_t kNoDevice = 0x40000000;  // nothing on the bus answers here

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(CpuException, TaskGoesOnBehindTheFaultingAccess) {
  fwtest::TaskBench bench;
  uint32_t read = 0xFFFFFFFF;
  bool went_on = false;
  std::vector<std::string> log;
  ASSERT_TRUE(bench.Run([&] {
    board::RegWrite32(kNoDevice, 0x12345678);
    read = board::RegRead32(kNoDevice);
    log = kernel::BufferedLog();
    EXPECT_EQ(kernel::RunningTask(), 1);
    EXPECT_EQ(dly_tsk(5), E_OK);  // still a task that the kernel schedules
    went_on = true;
  }));
  EXPECT_TRUE(went_on);
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(bench.printer().Halted());
  EXPECT_EQ(bench.printer().Boots(), 1);
  EXPECT_EQ(drvtest::CountInConsole(bench.board(), "CPU exception handler (p_excinf = "), 2u);
  // The raise of task exception 0x8000 is refused (no task has a routine)
  // and recorded in the log buffer, once for each faulting access.
  size_t refusals = 0;
  for (const std::string& line : log) {
    if (line.find("E_OBJ reported by `iras_tex(tskid, 0x8000)'") != std::string::npos) ++refusals;
  }
  EXPECT_EQ(refusals, 2u);
  EXPECT_FALSE(Contains(log, "is not TRUE in CPU exception handler"));
  EXPECT_FALSE(Contains(log, "Sample program ends with exception."));
}

// Each case faults once; after the reset the bench runs the body again.
int g_faults;

TEST(CpuException, FaultInAHandlerOrWithTheCpuLockedResetsTheBoard) {
  const struct {
    const char* name;
    void (*fault)();
  } kCases[] = {
      {"in a handler",
       [] {
         drvtest::InstallTestHandler([] { board::RegRead32(kNoDevice); });
         board::RegWrite32(drvtest::kAintcSisr, drvtest::kTestEvent);
       }},
      {"with the CPU locked",
       [] {
         loc_cpu();
         board::RegRead32(kNoDevice);
         unl_cpu();
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_faults = 0;
    fwtest::TaskBench bench;
    ASSERT_TRUE(bench.Run([&] {
      if (g_faults++ > 0) return;
      c.fault();
      ADD_FAILURE() << "the task went on";
    }));
    EXPECT_EQ(g_faults, 2);
    EXPECT_EQ(bench.printer().Boots(), 2);
    EXPECT_EQ(bench.printer().LastResetReason(), "watchdog");
    const std::string console = fwtest::ConsoleText(bench.board());
    const size_t handler = console.find("CPU exception handler (p_excinf = ");
    const size_t buffered = console.find("-- buffered messages --", handler);
    const size_t ends = console.find("Sample program ends with exception.", buffered);
    const size_t exit = console.find("End Kernel.....!", ends);
    EXPECT_NE(handler, std::string::npos);
    EXPECT_NE(buffered, std::string::npos);
    EXPECT_NE(ends, std::string::npos);
    EXPECT_NE(exit, std::string::npos);
  }
}

}  // namespace

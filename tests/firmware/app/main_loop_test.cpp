// The main loop: its checks come before the state choice and the state's
// step, a quit seen after the checks skips both, and only the idle ready
// state checks for power save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/app/app_main.h"
#include "firmware/app/cond_monitor.h"
#include "firmware/app/event_states.h"
#include "firmware/app/tasks.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/preheat.h"
#include "tests/firmware/core/call_spy.h"
#include "tests/support/fw_bench.h"

namespace {

using Calls = std::vector<std::string>;

// Runs the main loop until a spied call with the name sets the quit flag.
void LoopUntilQuitAt(const std::string& quit_at) {
  spy::g_on_call = [quit_at](const std::string& name) {
    if (name == quit_at) g_ulQuitMainLoop = 1;
  };
  AppMainLoop();
  g_ulQuitMainLoop = 0;
}

void OnBench(fwtest::TaskBench& bench, const std::function<void()>& body) {
  spy::Reset();
  ASSERT_TRUE(bench.Run([&] {
    uint32_t handle = 0;
    spi_driver_open(&handle);
    g_FpgaReg.Init();
    g_cHeadFpga.Initialize();
    g_cUsTimeBase.InitUsTimer();
    g_cCondMonitor.WaitLocksSettled();
    SelectPreheatTables(EPreheatTableSet::kB);
    g_OutGp6_12.On();  // out of power save, as start-up leaves it
    CEventMng::ClearAllActions();
    body();
  }));
}

TEST(MainLoop, QuitDuringTheChecksEndsThePassWithoutChoiceOrStep) {
  fwtest::TaskBench bench;
  bench.board().mechanics().SetFpgaFault(true);
  OnBench(bench, [] {
    g_pCurrentState = &g_cEventMngReadyB;
    CEventMng::RequestAction(kActionHostPrintJob);
    LoopUntilQuitAt("EraseOldSectorIfFull");
    // The later checks still ran (the FPGA check raised its fault)...
    uint32_t set = 0;
    g_cErrorStatus.IsCodeSet(0x1300, &set);
    EXPECT_EQ(set, 1u);
    // ...but no state was chosen and nothing stepped.
    EXPECT_EQ(g_pCurrentState, &g_cEventMngReadyB);
    EXPECT_EQ(spy::g_calls, Calls{"EraseOldSectorIfFull"});
  });
}

TEST(MainLoop, PassChecksThenChoosesThenStepsTheChosenState) {
  fwtest::TaskBench bench;
  bench.board().mechanics().SetFpgaFault(true);
  OnBench(bench, [] {
    g_pCurrentState = &g_cEventMngReadyA;
    // The pass's own FPGA check puts the printer into the hard-error state
    // before the step, and that state runs neither pending action.
    CEventMng::RequestAction(kActionAutoRewind);
    CEventMng::RequestAction(kActionHostPrintJob);
    uint32_t passes = 0;
    spy::g_on_call = [&passes](const std::string& name) {
      if (name == "EraseOldSectorIfFull" && ++passes == 3) g_ulQuitMainLoop = 1;
    };
    AppMainLoop();
    g_ulQuitMainLoop = 0;
    EXPECT_EQ(g_pCurrentState, &g_cEventMngHError);
    EXPECT_EQ(spy::g_calls, (Calls{"EraseOldSectorIfFull", "EraseOldSectorIfFull", "EraseOldSectorIfFull"}))
        << "the hard-error state runs neither action";
  });
}

TEST(MainLoop, OnlyTheIdleReadyStateChecksForPowerSave) {
  fwtest::TaskBench bench;
  OnBench(bench, [&] {
    // A job open: ready within the job. The paper path is set.
    SettingByNumber(kSettingRollbackFlag)->Set(0);
    g_ulJobOpen = 1;
    g_pCurrentState = &g_cEventMngReadyB;
    RequestPowerSaveNow();
    CEventMng::RequestAction(kActionHostPrintJob);
    LoopUntilQuitAt("ActionHostPrintJob");
    EXPECT_EQ(g_pCurrentState, &g_cEventMngReadyB);
    EXPECT_EQ(g_ulPowerSaveActive, 0u);
    EXPECT_EQ(g_ucPowerSaveRequest, 1u);
    // The job ended: idle ready. Its first pass takes the request (and the
    // step into the new state leaves power save again). (A pending standby
    // rewind would be withdrawn by the pass's idle count, made while the
    // job's state was still current.)
    CEventMng::RequestAction(kActionPrint);
    LoopUntilQuitAt("ActionPrint");
    EXPECT_EQ(g_pCurrentState, &g_cEventMngReadyA);
    EXPECT_EQ(g_ucPowerSaveRequest, 0u);
    EXPECT_EQ(g_ulPowerSaveActive, 0u);
  });
  const auto& line = bench.board().outputs().History(board::OutputMonitor::kBoardLine12);
  ASSERT_GE(line.size(), 3u);
  EXPECT_EQ(line[line.size() - 3].value, 1u);
  EXPECT_EQ(line[line.size() - 2].value, 0u) << "entered before the step";
  EXPECT_EQ(line[line.size() - 1].value, 1u);
}

}  // namespace

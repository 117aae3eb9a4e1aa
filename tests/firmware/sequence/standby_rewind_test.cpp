// The standby ribbon rewind on the simulated ribbon: idle seconds counted
// only in the idle ready state up to "Minutes:", the rewind itself (back to
// the marks, 120 mm back, 10 mm on) with power save after it, and the
// re-tension that the next print makes.
#include "firmware/sequence/standby_rewind.h"

#include <gtest/gtest.h>

#include "firmware/core/event_mng.h"
#include "firmware/core/event_states.h"
#include "firmware/core/print_log.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/sequence_actions.h"
#include "tests/firmware/sequence/ribbon_setup_bench.h"

namespace {

using board::Ribbon;
using ribbontest::EncoderCount;

constexpr uint32_t kLogStandbyMark = 65;
constexpr uint32_t kLogRetensionCounts = 66;

bool RewindPending() {
  uint32_t pending = 0;
  CEventMng::IsActionPending(kActionAutoRewind, &pending);
  return pending != 0;
}

// Runs the main loop's count, 1 ms a pass, until the rewind is asked for or
// `limit` seconds have passed; the seconds it took (virtual time).
double SecondsUntilRewindRequested(double limit) {
  const vcpu::Nanos start = vcpu::TheCpu().Now();
  while (!RewindPending() && vcpu::TheCpu().Now() - start < static_cast<vcpu::Nanos>(limit * vcpu::kSecond)) {
    CountStandbyRewindIdle();
    WaitMs(1);
  }
  return static_cast<double>(vcpu::TheCpu().Now() - start) / vcpu::kSecond;
}

const uint8_t* LogBytes() { return reinterpret_cast<const uint8_t*>(&g_cLogMng.m_sStage); }

class StandbyRewind : public ribbontest::RibbonSetupBench {
 protected:
  void SetUp() override {
    RibbonSetupBench::SetUp();
    Run([] {
      g_pCurrentState = &g_cEventMngReadyA;
      ResetStandbyRewind();
      g_cLogMng.Clear();
    });
  }
};

TEST_F(StandbyRewind, IdleSecondsInTheReadyStateAskForTheRewindAtTheLimit) {
  Run([] {
    SetAutoRewindMinutes(1);
    const double took = SecondsUntilRewindRequested(70.0);
    EXPECT_GT(took, 60.0);
    EXPECT_LT(took, 61.1);
    EXPECT_EQ(g_sStandbyRewindTimer.ulSeconds, 60u);

    // Leaving the idle ready state starts the count again.
    ResetStandbyRewind();
    EXPECT_GT(SecondsUntilRewindRequested(30.0), 29.0);
    g_pCurrentState = &g_cEventMngPreReady;
    CountStandbyRewindIdle();
    EXPECT_EQ(g_sStandbyRewindTimer.ulSeconds, 0u);
    EXPECT_EQ(g_sStandbyRewindTimer.ulState, kStandbyNotCounting);
    g_pCurrentState = &g_cEventMngReadyA;
    EXPECT_GT(SecondsUntilRewindRequested(70.0), 60.0);

    // "Minutes:" 0: the second pass asks.
    SetAutoRewindMinutes(0);
    ResetStandbyRewind();
    CountStandbyRewindIdle();
    EXPECT_FALSE(RewindPending());
    CountStandbyRewindIdle();
    EXPECT_TRUE(RewindPending());
    g_pCurrentState = &g_cEventMngPreReady;
    CountStandbyRewindIdle();
    EXPECT_FALSE(RewindPending()) << "withdrawn when the printer leaves idle";
    SetAutoRewindMinutes(720);
  });
}

TEST_F(StandbyRewind, TheRewindRollsTheRibbonBackAndEntersPowerSave) {
  const double supply_before = board().dc_motors().Position(1);
  uint32_t counts_110 = 0;
  Run([&] {
    EnablePowerSave();
    SetStatusItem(kStatusItemPrinterStatus, 0x00, 0);
    CEventMng::RequestAction(kActionAutoRewind);
    EXPECT_EQ(ActionAutoRewind(), 0);
    EXPECT_FALSE(RewindPending());
    EXPECT_EQ(g_sStandbyRewindTimer.ulState, kStandbyRewound);
    EXPECT_EQ(IsPowerSaveActive(), 1u);
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x00u) << "no status of its own";
    g_cRibbonDrive.LengthToEncoderCounts(MmToLines(110.0), &counts_110);
    power_save_mode::Exit();
    DisablePowerSave();
  });
  // Back over the overcoat to the cyan panel's end (its mark going
  // backwards), 120 mm further back and 10 mm on: 110 mm before that end.
  double into = 0.0;
  EXPECT_EQ(ribbon().PanelUnderSensor(&into), Ribbon::kC);
  const double cyan_lines = 2634.0;
  EXPECT_NEAR(cyan_lines - into, MmToLines(110.0), 40.0);
  EXPECT_GT(board().dc_motors().Position(1), supply_before) << "wound back onto the supply";

  // The next print winds 110 mm on first and logs it.
  Run([&] {
    const uint32_t before = EncoderCount();
    EXPECT_EQ(RetensionAfterStandby(kSeqAbortDefault), 0);
    EXPECT_EQ(LogBytes()[kLogStandbyMark], 1);
    const uint32_t wound = LogBytes()[kLogRetensionCounts] | LogBytes()[kLogRetensionCounts + 1] << 8;
    EXPECT_GE(wound, counts_110);
    EXPECT_LT(wound, counts_110 + 60);
    EXPECT_GE(EncoderCount() - before, counts_110);
    EXPECT_EQ(g_sStandbyRewindTimer.ulState, kStandbyNotCounting);

    // A print without a rewind before it winds nothing.
    g_cLogMng.Clear();
    const uint32_t again = EncoderCount();
    EXPECT_EQ(RetensionAfterStandby(kSeqAbortDefault), 0);
    EXPECT_EQ(LogBytes()[kLogStandbyMark], 0);
    EXPECT_EQ(EncoderCount(), again);
  });
}

TEST_F(StandbyRewind, AFailedRewindStartsTheCountAgain) {
  ribbon().Seize(Ribbon::Spool::kSupply);
  Run([] {
    SetAutoRewindMinutes(1);
    g_sStandbyRewindTimer.ulSeconds = 60;
    g_sStandbyRewindTimer.ulState = kStandbyCounting;
    CEventMng::RequestAction(kActionAutoRewind);
    EXPECT_EQ(ActionAutoRewind(), -1);
    EXPECT_EQ(g_sStandbyRewindTimer.ulState, kStandbyNotCounting);
    EXPECT_EQ(g_sStandbyRewindTimer.ulSeconds, 0u);
    EXPECT_FALSE(RewindPending());
    EXPECT_EQ(IsPowerSaveActive(), 0u);
    SetAutoRewindMinutes(720);
  });
  ribbon().Free(Ribbon::Spool::kSupply);
}

}  // namespace

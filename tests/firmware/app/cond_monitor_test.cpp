// The machine-condition monitor on the simulated board: covers and locks,
// the paper modes with paper moved in the paper path, thermistors, fans,
// the FPGA fault and keys, for both models.
#include "firmware/app/cond_monitor.h"

#include <gtest/gtest.h>

#include <functional>

#include "firmware/app/event_states.h"
#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/preheat.h"
#if MODEL_5310
#include "firmware/model5310/paper_sensors.h"
#endif
#include "platform/board/mechanics.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"

namespace {

using board::HeadThermal;
using board::Mechanics;
using board::OutputMonitor;
using board::PaperPath;
using fwtest::ActionPending;
using fwtest::ErrorSet;

// Leading edges that put paper under the sensors from "PaperEnd" on.
constexpr double kNoPaper = 0.0;
constexpr double kAtPaperEnd = 65000.0;
constexpr double kAtPrintPosi = 67000.0;   // "PaperEnd" and "PrintPosi"
constexpr double kAtSlitterIn = 67600.0;   // and "SlitterIn" (model 5360)
constexpr double kAtSlitterOut = 68300.0;  // all four (model 5360)
// Loaded paper must cover the model's sensors up to this point. Model 5310 has no slitter
// positions here, so its print position is the last.
constexpr double kLoaded = kModel5310 ? kAtPrintPosi : kAtSlitterIn;

// The paper mode lives in the rollback-flag setting, so the tests set and read it there, not in
// the monitor.
int32_t PaperMode() {
  int32_t mode = 0;
  SettingByNumber(kSettingRollbackFlag)->Get(&mode);
  return mode;
}

// Runs `check` as the main loop would, once a millisecond, for `ms`.
void Watch(uint32_t ms, const std::function<void()>& check) {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  // The loop runs by the clock and not by a count of passes, because the check itself may take
  // time. A pass can therefore come later than one millisecond after the last.
  while (g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs()) < ms) {
    check();
    WaitMs(1);
  }
}

// The milliseconds until `done` holds while `check` runs (ms + 1: never).
uint32_t MsUntil(uint32_t ms, const std::function<void()>& check, const std::function<bool()>& done) {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  uint32_t elapsed = 0;
  // The limit itself still counts, so a result from 0 to ms means the condition was met and ms + 1
  // fails an upper bound. The check runs before the condition is tested, so a change it makes is
  // seen in the same pass.
  while ((elapsed = g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs())) <= ms) {
    check();
    if (done()) return elapsed;
    WaitMs(1);
  }
  return ms + 1;
}

// Each test gets its own bench. Board settings may be made before Run, as with the lock bounce,
// but firmware calls belong in the body given to Run, after the start-up steps there.
class CondMonitor : public ::testing::Test {
 protected:
  board::Board& board() { return bench_.board(); }
  Mechanics& mech() { return board().mechanics(); }
  // As start-up leaves the monitor: SPI open, locks settled.
  void Run(const std::function<void()>& body) {
    ASSERT_TRUE(bench_.Run(
        [&] {
          uint32_t handle = 0;
          spi_driver_open(&handle);
          g_cUsTimeBase.InitUsTimer();
          SelectPreheatTables(EPreheatTableSet::kB);
          g_cCondMonitor.WaitLocksSettled();
          body();
        },
        120 * vcpu::kSecond));
  }
  void Paper(double edge) { board().paper_path().SetLeadingEdge(edge); }
  fwtest::TaskBench bench_;
};

void Covers() { g_cCondMonitor.CheckCoverLocks(); }
void PaperCheck() { g_cCondMonitor.CheckPaper(); }

// Follows one opening and closing of the cover: the error must wait for several agreeing samples,
// and its clearing needs the closed locks to be accepted and then a further two seconds.
TEST_F(CondMonitor, CoverOpenIsSeenWithinFourSamplesAndClearsTwoSecondsAfterBothLocksClose) {
  Run([&] {
    // Gives the monitor time to take in the closed locks, so the time measured below starts from a
    // settled state.
    Watch(500, Covers);
    ASSERT_FALSE(ErrorSet(kErrorCoverOpen));
    mech().OpenCover();
    const uint32_t seen = MsUntil(1000, Covers, [] { return ErrorSet(kErrorCoverOpen); });
    EXPECT_GE(seen, 300u);
    EXPECT_LE(seen, 410u);
    // Drops earlier requests, so the four actions found pending at the end must come from closing
    // the cover.
    CEventMng::ClearAllActions();
    mech().CloseCover();
    // Accepted after about 400 ms, cleared more than 2 s later.
    Watch(2200, Covers);
    EXPECT_TRUE(ErrorSet(kErrorCoverOpen));
    Watch(400, Covers);
    EXPECT_FALSE(ErrorSet(kErrorCoverOpen));
    for (uint32_t id : {kActionColorSensorCalib, kActionMechaInitialize, kActionRibbonInitial, kActionPaperReload}) {
      EXPECT_TRUE(ActionPending(id)) << id;
    }
    // Starts at 1 so that the 0 expected below has to be written by the call.
    uint32_t opened = 1;
    g_cCondMonitor.IsCoverOpenedInSequence(&opened);
    EXPECT_EQ(opened, 0u);
  });
}

// A lock pair that disagrees gets its own error: left false with right true gives 0x8000, the
// reverse 0x8001. Each case starts from an open cover and ends by opening it again, which must
// remove both codes.
TEST_F(CondMonitor, OneSidedLocksRaiseTheirCloseErrorAndOpeningBothClearsIt) {
  struct Case {
    bool left, right;
    uint32_t code;
  };
  const Case cases[] = {{false, true, 0x8000}, {true, false, 0x8001}};
  Run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.code);
      mech().OpenCover();
      Watch(500, Covers);
      ASSERT_TRUE(ErrorSet(kErrorCoverOpen));
      mech().SetLocks(c.left, c.right);
      // The same delay applies as for clearing: about 400 ms to accept the locks and 2000 ms more,
      // so 2300 ms is too early and 2700 ms is enough.
      Watch(2300, Covers);
      EXPECT_FALSE(ErrorSet(c.code)) << "not yet";
      Watch(400, Covers);
      EXPECT_TRUE(ErrorSet(c.code));
      mech().OpenCover();
      Watch(500, Covers);
      EXPECT_FALSE(ErrorSet(0x8000));
      EXPECT_FALSE(ErrorSet(0x8001));
    }
  });
}

TEST_F(CondMonitor, BouncingLockSwitchesAreTakenOnlyOnceSettled) {
  // The bounce lasts 250 ms and is set before the run, so it applies to opening and closing alike.
  mech().SetLockBounce(250 * vcpu::kMilli);
  Run([&] {
    mech().OpenCover();
    const uint32_t seen = MsUntil(1500, Covers, [] { return ErrorSet(kErrorCoverOpen); });
    EXPECT_GE(seen, 300u);
    // The upper bound is the 410 ms of clean switches plus the 250 ms of bounce, with some margin.
    EXPECT_LE(seen, 700u);
    mech().CloseCover();
    // Both closed only from the end of the bounce on: never a one-sided error.
    const uint32_t cleared = MsUntil(4000, Covers, [] { return !ErrorSet(kErrorCoverOpen); });
    // The two seconds cannot start before the bounce has ended, hence more than 250 + 2000 ms.
    EXPECT_GT(cleared, 2250u);
    EXPECT_FALSE(ErrorSet(0x8000));
    EXPECT_FALSE(ErrorSet(0x8001));
  });
}

// One row of the paper table: the mode and paper position to start from, how long to watch, and
// the error, mode and action expected afterwards.
struct PaperCase {
  const char* what;
  int32_t mode;
  double edge;
  uint32_t watch_ms;
  uint32_t raised;  // 0: none
  int32_t mode_after;
  uint32_t pending;  // an action then pending, kActionNone: none
  double web = 0;    // the paper left up to the roll's end, 0: a new roll
};

// In mode 1 the monitor looks for leftover paper, in mode 2 it waits for new paper, in mode 3 for
// ejected paper to be taken out, and mode 0 means paper is set. Finding nothing in mode 1 or 3
// leads on to mode 2, which reports 0x8221 within the same watch.
TEST(CondMonitorPaper, ModesFollowThePaperInThePath) {
  const PaperCase cases[] = {
    {"leftover at paper end", 1, kAtPaperEnd, 50, 0x7000, 1, kActionNone},
    {"leftover under two sensors", 1, kAtPrintPosi, 50, 0x7040, 1, kActionNone},
    {"leftover at print position only, the roll's end past paper end", 1, kAtPrintPosi, 50, 0x7020, 1, kActionNone,
     kAtPrintPosi - kAtPaperEnd},
    {"no leftover, then no new paper", 1, kNoPaper, 50, 0x8221, 2, kActionNone},
    {"no new paper", 2, kNoPaper, 50, 0x8221, 2, kActionNone},
    {"new paper for a second", 2, kLoaded, 1100, 0, 2, kActionPaperLoad},
    {"new paper too briefly", 2, kLoaded, 500, 0, 2, kActionNone},
#if !MODEL_5310
    {"new paper past the slitter exit", 2, kAtSlitterOut, 1100, 0x8300, 2, kActionNone},
#endif
    {"ejected paper taken out, then no new paper", 3, kNoPaper, 3100, 0x8221, 2, kActionNone},
    {"ejected paper still there", 3, kAtPrintPosi, 3100, 0, 3, kActionNone},
    {"paper set, cover closed", 0, kNoPaper, 50, 0, 0, kActionNone},
  };
  for (const PaperCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh bench for each row keeps errors, actions and settings of one row out of the next.
    fwtest::TaskBench bench;
    bench.board().paper_path().SetLeadingEdge(c.edge);
    // A web of 67000 - 65000 = 2000 puts the roll's end right at the paper-end position, so that
    // sensor is free while the print position is still covered. With 0 the bench's own roll stays.
    if (c.web > 0) bench.board().paper_path().SetWebLength(c.web);
    ASSERT_TRUE(bench.Run([&] {
      uint32_t handle = 0;
      spi_driver_open(&handle);
      g_cUsTimeBase.InitUsTimer();
      SettingByNumber(kSettingRollbackFlag)->Set(c.mode);
      CEventMng::ClearAllActions();
      // Planted so that the rows which request a paper load can show that it withdraws a pending
      // ribbon action.
      CEventMng::RequestAction(kActionRibbonInitial);
      // The watch times lie on either side of the monitor's own delays: 500 and 1100 ms around the
      // second new paper must stay, and 3100 ms just past the time after which ejected paper
      // counts as taken out.
      Watch(c.watch_ms, PaperCheck);
      if (c.raised != 0) {
        EXPECT_TRUE(ErrorSet(c.raised));
      } else {
        uint32_t first = 0;
        // With no error raised, GetFirstGroup returns something other than 0 and GetFirstCode
        // writes 0xFFFFFFFF. The code starts at 0, so an untouched variable would fail.
        EXPECT_NE(g_cErrorStatus.GetFirstGroup(&first), 0) << std::hex << first;
        uint32_t code = 0;
        g_cErrorStatus.GetFirstCode(&code);
        EXPECT_EQ(code, 0xFFFFFFFFu) << std::hex << code;
      }
      EXPECT_EQ(PaperMode(), c.mode_after);
      if (c.pending != kActionNone) {
        EXPECT_TRUE(ActionPending(c.pending));
        EXPECT_FALSE(ActionPending(kActionRibbonInitial)) << "withdrawn";
      } else {
        EXPECT_FALSE(ActionPending(kActionPaperLoad));
      }
    }));
  }
}

// In mode 0 missing paper goes unnoticed while the cover is closed. Once it is open, the same
// empty path raises 0x8220 and moves the mode to 2.
TEST_F(CondMonitor, PaperTakenOutWithTheCoverOpenRaisesPaperOut) {
  Paper(kNoPaper);
  Run([&] {
    SettingByNumber(kSettingRollbackFlag)->Set(0);
    Watch(50, PaperCheck);
    EXPECT_EQ(PaperMode(), 0) << "cover closed: nothing checked";
    mech().OpenCover();
    // Both checks run in each pass, and 500 ms leaves room for the cover opening to be accepted.
    Watch(500, [] {
      Covers();
      PaperCheck();
    });
    EXPECT_TRUE(ErrorSet(0x8220));
    EXPECT_EQ(PaperMode(), 2);
  });
}

// Readings of the 8-bit head thermistor as the converter's 10 bits.
uint16_t HeadReading(uint32_t eight_bits) { return static_cast<uint16_t>(eight_bits * 4 + 2); }

// A lower reading means a warmer head. The fans start at 82 or below and stop at 94 or above; from
// 83 to 93 they keep their state, so the result there depends on the pass before.
TEST_F(CondMonitor, HeadFansFollowTheHeadWithHysteresis) {
  struct Case {
    uint32_t reading;
    uint32_t fans;  // after the pass, from fans off
    uint32_t fans_from_on;
  };
  const Case cases[] = {{82, 1, 1}, {83, 0, 1}, {93, 0, 1}, {94, 0, 0}, {120, 0, 0}};
  Run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.reading);
      for (uint32_t from : {0u, 1u}) {
        // A first pass at 70 or 120, clearly outside the band, sets the fans on or off before the
        // reading under test. HeadReading adds 2 to aim at the middle of the four fine counts: 82
        // becomes 330, and 330 / 4 is 82 again.
        board().head_thermal().StickThermistor(HeadThermal::kHead, HeadReading(from ? 70 : 120));
        g_cCondMonitor.ControlHeadFans();
        board().head_thermal().StickThermistor(HeadThermal::kHead, HeadReading(c.reading));
        g_cCondMonitor.ControlHeadFans();
        const uint32_t expected = from ? c.fans_from_on : c.fans;
        for (auto fan : {OutputMonitor::kHeadFan1, OutputMonitor::kHeadFan2, OutputMonitor::kIntakeFan}) {
          EXPECT_EQ(board().outputs().Value(fan), expected) << from;
        }
      }
    }
  });
}

TEST_F(CondMonitor, HeadFansStayOffWhilePreheatingWithTheCoverOpenOrUnderHostControl) {
  Run([&] {
    // At 60 the head is warm enough for the fans, so whenever they are off below, the condition
    // being tested is the reason.
    board().head_thermal().StickThermistor(HeadThermal::kHead, HeadReading(60));
    g_cCondMonitor.ControlHeadFans();
    ASSERT_EQ(board().outputs().Value(OutputMonitor::kHeadFan1), 1u);
    // No cover check runs before the fans are controlled, so they must react to the locks at once
    // and not wait for the cover error.
    mech().OpenCover();
    g_cCondMonitor.ControlHeadFans();
    EXPECT_EQ(board().outputs().Value(OutputMonitor::kHeadFan1), 0u) << "locks open";
    mech().CloseCover();
    g_cCondMonitor.SetFanOverride(1);
    g_cCondMonitor.ControlHeadFans();
    EXPECT_EQ(board().outputs().Value(OutputMonitor::kHeadFan1), 0u) << "left to the host";
    g_cCondMonitor.SetFanOverride(0);
    g_cCondMonitor.ControlHeadFans();
    ASSERT_EQ(board().outputs().Value(OutputMonitor::kHeadFan1), 1u);
    // A cold head to preheat: the preheat starts and the fans go off.
    board().head_thermal().StickThermistor(HeadThermal::kHead, HeadReading(200));
    g_cPreheat.SetMode(CPreheat::kModeReady);
    // The head must read cold before this call, or there would be nothing to preheat. Any state
    // other than kStateCheck shows that preheating has begun.
    g_cPreheat.Check();
    uint32_t state = 0;
    g_cPreheat.GetState(&state);
    ASSERT_NE(state, CPreheat::kStateCheck);
    // Back to a warm reading while the preheat is still active; otherwise the cold head alone
    // would explain why the fans are off.
    board().head_thermal().StickThermistor(HeadThermal::kHead, HeadReading(60));
    g_cCondMonitor.ControlHeadFans();
    EXPECT_EQ(board().outputs().Value(OutputMonitor::kHeadFan1), 0u) << "preheating";
    g_cPreheat.Stop();
  });
}

// A thermistor stuck at either end of the converter's range is broken, and each end has its own
// code for the head and for the environment.
TEST(CondMonitorThermistors, BrokenOnesRaiseTheirErrors) {
  struct Case {
    HeadThermal::Thermistor which;
    uint16_t level;  // 1023 open, 0 shorted
    uint32_t code;
  };
  const Case cases[] = {{HeadThermal::kHead, 1023, 0x4000},
                        {HeadThermal::kHead, 0, 0x4020},
                        {HeadThermal::kEnvironment, 1023, 0x4040},
                        {HeadThermal::kEnvironment, 0, 0x4060}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    fwtest::TaskBench bench;
    bench.board().head_thermal().StickThermistor(c.which, c.level);
    ASSERT_TRUE(bench.Run([&] {
      uint32_t handle = 0;
      spi_driver_open(&handle);
      g_cUsTimeBase.InitUsTimer();
      // The line is switched on first so that its fall can be seen. Head faults must bring it to
      // 0, while environment faults must leave it at 1.
      g_OutGp6_12.On();
      g_cCondMonitor.CheckThermistors();
      EXPECT_TRUE(ErrorSet(c.code));
    }));
    // The head's own faults switch the power-save line off.
    EXPECT_EQ(bench.board().outputs().Value(OutputMonitor::kBoardLine12), c.which == HeadThermal::kHead ? 0u : 1u);
  }
}

// The fault is reported from its present level, not only when it appears: after the group is
// cleared, the next pass raises the error again and returns -1 once more.
TEST_F(CondMonitor, FpgaFaultRaisesItsErrorOnEveryPass) {
  mech().SetFpgaFault(true);
  Run([&] {
    EXPECT_EQ(g_cCondMonitor.CheckFpgaStatus(), -1);
    EXPECT_TRUE(ErrorSet(0x1300));
    g_cErrorStatus.ClearGroup(0x1300);
    EXPECT_EQ(g_cCondMonitor.CheckFpgaStatus(), -1);
    EXPECT_TRUE(ErrorSet(0x1300));
  });
}

// Menu, advance and clear keys lead to the service menu, precut and rollback actions. Leaving the
// menu then blocks the menu key for a while.
TEST_F(CondMonitor, KeysRequestTheirActionsUnlessSuppressed) {
  Run([&] {
    CEventMng::ClearAllActions();
    fwtest::PressKeys({fwtest::kRawMenu, fwtest::kRawAdvance, fwtest::kRawClear});
    Watch(100, [] { g_cCondMonitor.CheckKeys(); });
    for (uint32_t id : {kActionServiceMenu, kActionPaperPrecut, kActionPaperRollback})
      EXPECT_TRUE(ActionPending(id)) << id;
    // Without this the service-menu action from the first presses would still be pending and spoil
    // the last check.
    CEventMng::ClearAllActions();
    // A single pass takes up the exit request: it sets the menu level to normal and resets the
    // request to 0.
    g_ulMenuExitReq = 1;
    g_cCondMonitor.CheckKeys();
    EXPECT_EQ(g_ulMenuLevel, kMenuLevelNormal);
    EXPECT_EQ(g_ulMenuExitReq, 0u);
    fwtest::PressKeys({fwtest::kRawMenu});
    // 500 ms is long enough for a key to be noticed, as 100 ms was above, yet well inside the
    // second in which it is ignored.
    Watch(500, [] { g_cCondMonitor.CheckKeys(); });
    EXPECT_FALSE(ActionPending(kActionServiceMenu)) << "ignored for a second";
  });
}

// Errors come before pending actions, and among errors the lowest group decides: 0x1300 wins over
// 0x8221 although it was raised later. With no error left, pending actions choose the state.
TEST_F(CondMonitor, EvaluationChoosesTheStateOfTheFirstErrorOrTheReadyState) {
  Run([&] {
    CEventMng::ClearAllActions();
    g_cCondMonitor.EvaluateState();
    EXPECT_EQ(g_pCurrentState, &g_cEventMngReadyA);
    g_cErrorStatus.Raise(0x8221, 0, 0);
    g_cCondMonitor.EvaluateState();
    EXPECT_EQ(g_pCurrentState, &g_cEventMngNoPaper);
    g_cErrorStatus.Raise(0x1300, 0, 0);
    g_cCondMonitor.EvaluateState();
    EXPECT_EQ(g_pCurrentState, &g_cEventMngHError) << "the lowest group first";
    g_cErrorStatus.ClearGroup(0x1300);
    // The group code 0x8220 also covers the 0x8221 raised above, just as 0x8100 covers 0x8105
    // further down.
    g_cErrorStatus.ClearGroup(0x8220);
    g_cErrorStatus.Raise(0x8105, 0, 0);
    g_cCondMonitor.EvaluateState();
    EXPECT_EQ(g_pCurrentState, &g_cEventMngMediaIncorr) << "a ribbon with more prints than its type holds";
    g_cErrorStatus.ClearGroup(0x8100);
    CEventMng::RequestAction(kActionPaperLoad);
    g_cCondMonitor.EvaluateState();
    EXPECT_EQ(g_pCurrentState, &g_cEventMngPreReady);
    CEventMng::RequestAction(kActionPaperEject);
    // Set by hand to reveal whether an evaluation happens. A new action request alone does not
    // cause one, whereas the paper load above was preceded by clearing an error.
    g_pCurrentState = &g_cEventMngReadyA;
    g_cCondMonitor.EvaluateState();
    EXPECT_EQ(g_pCurrentState, &g_cEventMngReadyA) << "nothing changed: no evaluation";
    // Forces the evaluation. Paper load and paper eject are now both pending, and the eject
    // decides the state.
    g_cCondMonitor.RequestStateEvaluation();
    g_cCondMonitor.EvaluateState();
    EXPECT_EQ(g_pCurrentState, &g_cEventMngPapRemove);
  });
}

#if MODEL_5310
// State 0 asks whether both sensors are free, state 1 whether both are covered. With paper at the
// paper end alone, neither holds, so a 0 for one question is no yes to the other.
TEST_F(CondMonitor, TwoSensorStateNeedsBothSensorsReadable) {
  struct Case {
    double edge;
    uint32_t removed, set;
  };
  const Case cases[] = {{kNoPaper, 1, 0}, {kAtPaperEnd, 0, 0}, {kAtPrintPosi, 0, 1}};
  Run([&] {
    for (const Case& c : cases) {
      Paper(c.edge);
      EXPECT_EQ(IsPaperSensorsState(0), c.removed) << c.edge;
      EXPECT_EQ(IsPaperSensorsState(1), c.set) << c.edge;
    }
    Paper(kAtPrintPosi);
    // Paper still covers both sensors, so the 0 comes from the spoiled replies alone. Spoiling 100
    // of them leaves no good reply for a few repeated attempts to find.
    board().coprocessor().SpoilNextReplies(100, board::Msp430::ReplyFault::kSum);
    EXPECT_EQ(IsPaperSensorsState(1), 0u);
  });
}
#endif

}  // namespace

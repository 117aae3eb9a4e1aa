// The paper sequences on the simulated paper path, cam, cutter, slitters
// and ribbon: the load's trim, the precut, the ribbon put back on its mark
// after a feed, the eject, the rollback with its prompt, the jams that
// injected faults cause at each step, the paper state a failed sequence
// leaves, and when the periodic re-alignment runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/paper_resetup.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/paper_load.h"
#include "firmware/sequence/paper_precut.h"
#include "firmware/sequence/paper_rollback.h"
#include "firmware/sequence/print_sequences.h"
#include "firmware/sequence/ribbon_initial.h"
#include "firmware/sequence/ribbon_setup.h"
#include "firmware/sequence/sequence_actions.h"
#include "tests/firmware/sequence/log_reader.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/store_bench.h"

namespace {

using board::Mechanics;
using fwtest::ErrorSet;
using fwtest::PanelLine;
using Sensor = Mechanics::Sensor;
using Fault = Mechanics::Fault;

// The setting holds the paper's state, which the sequences change as they go; the tests both
// preset it and check it.
int32_t PaperFlag() { return SettingValue(kSettingRollbackFlag); }

// One board for the program: paper set, the mechanics prepared, a ribbon on
// its panel; each test starts with the paper up to the cut line, no fault,
// no error and the head/pinch home.
class PaperSequences : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The board starts with paper set. The mechanics are prepared before the log is opened, and
    // both happen once, so wear, positions and settings carry over unless SetUp resets them.
    bench_ = new fwtest::StoreBench(fwtest::PaperSetOptions());
    ASSERT_TRUE(bench_->Run([] {
      ASSERT_EQ(mechtest::PrepareSequences(), 0);
      logreader::Open();
    }));
  }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  void SetUp() override {
    // A new ribbon and a known paper edge come first, so the firmware state set below describes
    // the world it is going to meet.
    board().InsertRibbon(board::BuildRibbon(board::RibbonOrder{board::RibbonMedia::k6x8, 500}));
    paper().SetLeadingEdge(Mechanics::kCutLine);
    Run([] {
      // Errors left by the previous test are cleared before anything moves, as the tests check
      // which errors are set.
      g_cErrorStatus.ClearPaperJamErrors();
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      g_cRibbonDrive.Stop(0, 1);
      g_cRibbonDrive.SetWindParams(0, 0);
      g_pCurRollModel = &g_cRollModel6x8;
      // The firmware's roll model gets the same 500 prints as the ribbon inserted above, and below
      // it is told that the ribbon stands on yellow.
      g_cRollModel6x8.SetRemaining(g_cRollModel6x8.SetsForPrints(500));
      g_cRollModel6x8.SelectForwardMarks();
      g_cRollModel6x8.SetPanelIndex(kPanelY);
      g_RibEncSrc.Start();
      g_RibEncSrc.Clear();
      g_ulRibbonReady = 1;  // the load checks only for ribbon errors then
      SettingByNumber(kSettingRollbackFlag)->Set(kPaperFlagReady);
      ASSERT_EQ(StopAllAndHome(), 0);
      // The mark comes last, so records written while homing are not taken for the test's own.
      logreader::Mark();
    });
  }

  // A failed assertion here returns from this helper only; the calling test carries on with its
  // next statement.
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  static board::Board& board() { return bench_->board(); }
  static board::PaperPath& paper() { return board().paper_path(); }
  static Mechanics& mech() { return board().mechanics(); }

  // Every fault of the world taken away again.
  static void ClearFaults() {
    // Only the simulated world is put right here. Errors the firmware has raised stay set and have
    // to be cleared separately.
    paper().Jam(false);
    paper().Unblock();
    for (int s = 0; s < static_cast<int>(Sensor::kCount); ++s) mech().SetFault(static_cast<Sensor>(s), Fault::kNone);
    // A factor of 1.0 means that the take-up follows fully; the tests use 0.5 for a ribbon that
    // slips.
    board().ribbon().SetTakeUpSlip(1.0);
    // A cam trigger left in place could stick its sensor during the next case.
    board().dc_motors().OnMove(Mechanics::kCamMotor, nullptr);
  }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* PaperSequences::bench_ = nullptr;

// A freshly inserted web, its edge between the slitter sensors, loaded:
// SkewCorrNum pieces of the trim length each leave, the edge ends 30 mm past
// the print-position sensor and the paper counts as set.
TEST_F(PaperSequences, LoadTrimsTheLeadingPaperIntoSkewCorrNumPieces) {
  struct Case {
    int32_t pieces;
  };
  // With 0 pieces no trim may be cut at all; the divisor for the piece length is then held at 1.
  // With 6 pieces each is a sixth of kLoadTrimMm.
  for (const Case& c : {Case{6}, Case{2}, Case{0}}) {
    SCOPED_TRACE(c.pieces);
    paper().SetLeadingEdge(67900);
    const uint32_t cuts = paper().Cuts();
    Run([&] {
      SettingByNumber(kSettingSkewCorrNum)->Set(c.pieces);
      // Starts from another state, so that finding the paper ready afterwards proves that the load
      // set it.
      SettingByNumber(kSettingRollbackFlag)->Set(kPaperFlagRolledBack);
      // The recorder has to exist before the action starts, or the first cuts would be missed.
      mechtest::CutLengths cut(paper());
      CEventMng::RequestAction(kActionPaperLoad);
      EXPECT_EQ(ActionPaperLoad(), 0);
      // Preset to 1, so a query that left the variable untouched would fail the check.
      uint32_t pending = 1;
      CEventMng::IsActionPending(kActionPaperLoad, &pending);
      EXPECT_EQ(pending, 0u);
      EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x33u);
      EXPECT_EQ(PanelLine(), "Paper Loading   ");
      EXPECT_EQ(PaperFlag(), kPaperFlagReady);
      // The cutter's first traverse of the program cut what stood past the
      // cut line; the trim pieces follow.
      const double piece = MmToLines(kLoadTrimMm) / std::max(c.pieces, 1);
      std::vector<double> trims = cut.lengths();
      // One extra cut at the front is tolerated and dropped. Two extra ones would still fail the
      // size check below.
      if (trims.size() > static_cast<size_t>(c.pieces)) trims.erase(trims.begin());
      ASSERT_EQ(trims.size(), static_cast<size_t>(c.pieces));
      for (double length : trims) EXPECT_NEAR(length, piece, 2.0);
    });
    // At least the number of pieces, because the first traverse may have added a cut of its own.
    EXPECT_GE(paper().Cuts() - cuts, static_cast<uint32_t>(c.pieces));
    EXPECT_NEAR(paper().LeadingEdge(), Mechanics::kPrintPosiLine + MmToLines(30.0), 40);
    EXPECT_FALSE(paper().PaperAt(Mechanics::kCutLine));
  }
}

TEST_F(PaperSequences, PrecutCutsOnePieceAndSetsThePaperAgain) {
  Run([&] {
    // The paper is marked as still being set, so the ready state checked below has to come from
    // the precut.
    SettingByNumber(kSettingRollbackFlag)->Set(kPaperFlagSetting);
    mechtest::CutLengths cut(paper());
    CEventMng::RequestAction(kActionPaperPrecut);
    EXPECT_EQ(ActionPaperPrecut(), 0);
    EXPECT_EQ(PanelLine(), "Paper Precut    ");
    EXPECT_EQ(PaperFlag(), kPaperFlagReady);
    // Exactly one piece may fall; another cut during the action would show as a second length.
    ASSERT_EQ(cut.lengths().size(), 1u);
    EXPECT_NEAR(cut.lengths()[0], MmToLines(kPrecutMm), 2.0);
  });
}

// After a feed the ribbon goes back to the overcoat just before the yellow
// it stood on (100 mm back from the yellow's start, 10 mm on), so the next
// print winds to that same yellow and no set is skipped or used twice.
TEST_F(PaperSequences, RegistrationRollsBackToTheOvercoatBeforeItsYellow) {
  using board::Ribbon;
  Ribbon& ribbon = board().ribbon();
  // Winding to a panel start first gives the registration a known yellow to go back from.
  Run([] { ASSERT_EQ(SeqRibbonWindToPanelStart(kSeqAbortDefault), 0); });
  double into = 0.0;
  ASSERT_EQ(ribbon.PanelUnderSensor(&into), Ribbon::kY);
  // The supply shrinks as the ribbon winds forward, so adding the distance already wound into the
  // yellow gives the supply length at the yellow's start.
  const double yellow_start = ribbon.Now().supply_mm + into * Ribbon::kMmPerLine;
  Run([] { ASSERT_EQ(RegisterRibbonAfterFeed(kSeqAbortDefault), 0); });
  EXPECT_EQ(ribbon.PanelUnderSensor(), Ribbon::kO);
  // 100 mm back and 10 mm on leave the ribbon 90 mm before the yellow's start, which shows as 90
  // mm more on the supply.
  EXPECT_NEAR(ribbon.Now().supply_mm - yellow_start, 90.0, 3.0);
}

// The eject feeds the paper out on the roller and leaves the take-out
// request and the paper state, whatever the movement did.
TEST_F(PaperSequences, EjectFeedsOutAndAsksForThePaperToBeTakenOut) {
  constexpr double kEjectLines = kModel5310 ? 1944 : 648;
  struct Case {
    const char* name;
    double take_up_follows;
    int32_t result;
    bool tension_error;
  };
  // In the second case the take-up follows only half way, so the ribbon does not come under
  // tension and the eject reports failure.
  const Case cases[] = {{"fed out", 1.0, 0, false}, {"the ribbon not tensioned", 0.5, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board().ribbon().SetTakeUpSlip(c.take_up_follows);
    // Read afresh for each case, because the second one starts where the first left the paper.
    const double edge = paper().LeadingEdge();
    Run([&] {
      CEventMng::RequestAction(kActionPaperEject);
      EXPECT_EQ(ActionPaperEject(), c.result);
      // The take-out request, the paper state, the status and the cam at home are checked in both
      // cases: a failed movement must leave them as well.
      EXPECT_TRUE(ErrorSet(0x8200));
      EXPECT_EQ(ErrorSet(0x6105), c.tension_error);
      EXPECT_EQ(PaperFlag(), kPaperFlagEjected);
      EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x33u);
      int32_t cam = kHProllUnknown;
      g_cHProll.GetPosition(&cam);
      EXPECT_EQ(cam, kHProllHome);
    });
    if (c.result == 0) {
      EXPECT_NEAR(paper().LeadingEdge() - edge, kEjectLines, 4);
    } else {
      // Exactly equal, with no tolerance: without tension the paper must not have been fed at all.
      EXPECT_EQ(paper().LeadingEdge(), edge);
    }
    ClearFaults();
    Run([] { g_cErrorStatus.ClearRibbonAndMediaErrors(); });
  }
}

// Only Enter, pressed after the question, winds the paper back past
// "PaperEnd"; the printer then waits for new paper whatever the movement did.
TEST_F(PaperSequences, RollbackOnlyOnEnterAfterTheQuestion) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys_before;  // pressed before the action starts
    std::function<void()> answer;
    bool moves;
  };
  // Enter comes last because it moves the paper and changes its state, and the loop does not reset
  // either. The cases before it rely on the ready state from SetUp.
  const Case cases[] = {
      {"Clear", {}, [] { fwtest::PressKeys({fwtest::kRawClear}, 200 * vcpu::kMilli); }, false},
      {"a stale Enter, then Clear",
       {fwtest::kRawEnter},
       [] { fwtest::PressKeys({fwtest::kRawClear}, 300 * vcpu::kMilli); },
       false},
      {"the host closes the panel",
       {},
       [] { vcpu::TheCpu().ScheduleIn(300 * vcpu::kMilli, [] { g_ulMenuLevel = 255; }); },
       false},
      {"Enter", {}, [] { fwtest::PressKeys({fwtest::kRawEnter}, 200 * vcpu::kMilli); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double edge = paper().LeadingEdge();
    Run([&] {
      // Cleared first, so that 0x33 afterwards shows that the rollback really ran, and 0x00 that
      // it was declined.
      SetStatusItem(kStatusItemPrinterStatus, 0x00, 0);
      g_ulMenuLevel = kMenuLevelNormal;
      // These keys are already waiting when the question appears. If such an Enter counted as the
      // answer, the paper would move and the case would fail.
      for (uint32_t raw : c.keys_before) g_cKeyMng.SetRawKey(raw);
      // The answer is arranged before the action starts, because the action does not return until
      // the question has been settled.
      c.answer();
      CEventMng::RequestAction(kActionPaperRollback);
      // Declining is no failure: the result is 0 and the request is taken back whether or not the
      // paper moved.
      EXPECT_EQ(ActionPaperRollback(), 0);
      uint32_t pending = 1;
      CEventMng::IsActionPending(kActionPaperRollback, &pending);
      EXPECT_EQ(pending, 0u);
      // The action must bring the panel back to its normal level, even after the host set the
      // level to 255 in the middle of the question.
      EXPECT_EQ(g_ulMenuLevel, kMenuLevelNormal);
      EXPECT_EQ(ErrorSet(0x8223), c.moves);
      EXPECT_EQ(PaperFlag(), c.moves ? kPaperFlagRolledBack : kPaperFlagReady);
      EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), c.moves ? 0x33u : 0x00u);
    });
    if (c.moves) {
      // After Enter the edge lies behind the paper-end sensor, which therefore no longer sees
      // paper.
      EXPECT_LT(paper().LeadingEdge(), Mechanics::kPaperEndLine);
      EXPECT_FALSE(mech().Level(Sensor::kPaperEnd));
    } else {
      EXPECT_EQ(paper().LeadingEdge(), edge);
    }
  }
}

// The question waits while the host keeps the panel session open.
TEST_F(PaperSequences, RollbackPromptShowsItsQuestion) {
  Run([] {
    // The press is scheduled before the call, which blocks until a key arrives. The raw key goes
    // in and the prompt returns its key code.
    fwtest::PressKeys({fwtest::kRawClear}, 100 * vcpu::kMilli);
    EXPECT_EQ(RollbackPrompt("Rollback OK ?   "), kKeyClear);
    EXPECT_EQ(PanelLine(), "Rollback OK ?   ");
  });
}

// Each jam as the sequences find it in the world: the paper jammed or
// blocked, a sensor stuck, a ribbon that slips while it should tension.
TEST_F(PaperSequences, InjectedFaultsRaiseTheirJams) {
  // The sensor sticks once the cam has passed `first_beyond`, come back
  // below `then_below` (0: not needed) and passed `then_beyond`.
  struct CamTrigger {
    double first_beyond;
    double then_below;
    double then_beyond;
  };
  struct Case {
    const char* name;
    bool only_5360;
    // Where the web's leading edge stands at the start, in lines along the path. For several cases
    // this position is the whole fault and the fault function is empty.
    double edge;
    std::function<void()> fault;
    std::function<int32_t()> sequence;
    uint32_t code;
    // The error is only logged, with argument 1 and the flag, and not raised: the sequence
    // recovered and must not return -1.
    bool record_only;
  };
  // The result of the move is dropped; if it failed, the case would show it by not raising its
  // expected code.
  const auto hproll_home = [] { SeqMoveHProll(kHProllHome, kSeqAbortDefault); };
  // Stages: 0 waits for first_beyond, 1 for the return below then_below, 2 for then_beyond, 3 is
  // done. With {390, 60, 200} the cam has to pass 390, drop under 60 and rise past 200 before the
  // sensor sticks.
  const auto stick_when_cam = [](CamTrigger trigger, Sensor sensor, Fault fault) {
    // The stage is shared and on the heap because the motor's callback outlives this call, and
    // copies of the callback must count together.
    auto stage = std::make_shared<int>(0);
    board().dc_motors().OnMove(Mechanics::kCamMotor, [trigger, sensor, fault, stage](double, double to) {
      // The cam position can be negative, so only its distance from zero is compared.
      const double cam = std::abs(to);
      if (*stage == 0 && cam > trigger.first_beyond) *stage = trigger.then_below > 0 ? 1 : 2;
      // Separate ifs rather than an else chain, so one move can pass several stages: with {0, 200,
      // 390} a move to 5 goes from stage 0 straight to 2.
      if (*stage == 1 && cam < trigger.then_below) *stage = 2;
      if (*stage == 2 && cam > trigger.then_beyond) {
        *stage = 3;
        mech().SetFault(sensor, fault);
      }
    });
  };
  // Somewhere for the sequences to report their feed lengths. The cases hold references to them,
  // so they have to outlive the table; their values are not checked.
  uint32_t backed = 0, fed = 0;
  // At 66000 the edge is too far back for the feeds to find paper, while from 67255 the web is
  // there and the injected fault decides. In the slitter cases 67800 has the edge beyond
  // SlitterIn.
  const std::vector<Case> cases = {
    {"no paper after the recovery feed", false, 66000, [] { paper().Jam(true); },
     [] { return SeqFeedAndCut(0, kSeqAbortDefault); }, 0x5000, false},
    {"the recovery feed found the paper", false, 66800, [] {}, [] { return SeqFeedAndCut(0, kSeqAbortDefault); },
     0x5000, true},
    {"reload feed without paper", false, 66000, [] {}, [] { return SeqPaperReloadFeed(kSeqAbortDefault); }, 0x5001,
     false},
    {"test feed without paper", false, 66000, [] {}, [&] { return SeqPaperTestFeed(&backed, &fed, kSeqAbortDefault); },
     0x5002, false},
    {"trim without paper", false, 66000, [] {}, [] { return SeqFeedLengthAndCut(kPrecutMm, 1, 0, kSeqAbortDefault); },
     0x5004, false},
    {"load feed without paper", false, 66000, [] {}, [] { return SeqPaperLoadFeed(kSeqAbortDefault); }, 0x5005, false},
    {"reload feed, head/pinch home", false, 67255, hproll_home, [] { return SeqPaperReloadFeed(kSeqAbortDefault); },
     0x5020, false},
    {"test feed, head/pinch home", false, 67255, hproll_home,
     [&] { return SeqPaperTestFeed(&backed, &fed, kSeqAbortDefault); }, 0x5021, false},
    {"trim, head/pinch home", false, 67255, hproll_home,
     [] { return SeqFeedLengthAndCut(kPrecutMm, 1, 0, kSeqAbortDefault); }, 0x5023, false},
    {"load feed, head/pinch home", false, 67255, hproll_home, [] { return SeqPaperLoadFeed(kSeqAbortDefault); }, 0x5024,
     false},
    {"backing off a jammed web", false, 67255, [] { paper().Jam(true); },
     [&] { return SeqAlignPaperEdge(0, &backed, &fed, 5.0, 200.0, 1, kSeqAbortDefault); }, 0x5100, false},
    {"the edge blocked short of the sensor", false, 67255, [] { paper().BlockAt(66800); },
     [&] { return SeqAlignPaperEdge(1, &backed, &fed, 30.0, 200.0, 0, kSeqAbortDefault); }, 0x5120, false},
    {"the print sensor lost on the way to the print position", false, 67255,
     [&] {
       // The sensor is lost only in the course of the sequence; stuck from the start, it could
       // stop an earlier step with another code.
       stick_when_cam({390, 60, 200}, Sensor::kPrintPosi, Fault::kStuckOff);
     },
     [&] { return SeqPositionPaperForPrint(423, &fed, kSeqAbortDefault); }, 0x5121, false},
    {"the print sensor clear before the trim", false, 67255,
     [&] {
       // The cam is moved before the trigger is installed, so this move does not use up any of its
       // stages.
       SeqMoveHProll(3, kSeqAbortDefault);
       stick_when_cam({0, 200, 390}, Sensor::kPrintPosi, Fault::kStuckOff);
     },
     [] { return SeqFeedLengthAndCut(kPrecutMm, 1, 0, kSeqAbortDefault); }, 0x5124, false},
    {"the final back feed never clears the print sensor", false, 67255,
     [] { mech().SetFault(Sensor::kPrintPosi, Fault::kStuckOn); }, [] { return SeqRealignPaper(1, kSeqAbortDefault); },
     0x5104, false},
    {"rollback: the print sensor never clears", false, 67255,
     [] { mech().SetFault(Sensor::kPrintPosi, Fault::kStuckOn); }, [] { return SeqPaperRollback(kSeqAbortDefault); },
     0x5103, false},
    {"rollback: the paper-end sensor never clears", false, 67255,
     [] { mech().SetFault(Sensor::kPaperEnd, Fault::kStuckOn); }, [] { return SeqPaperRollback(kSeqAbortDefault); },
     0x5140, false},
    {"eject: the ribbon slips", false, 67255, [] { board().ribbon().SetTakeUpSlip(0.5); },
     [] { return SeqPaperEject(kSeqAbortDefault); }, 0x6105, false},
    {"reload: the ribbon slips at the tension", false, 67255,
     [] {
       // The cam gets into place while the ribbon still follows; the slip starts afterwards, so it
       // meets only the reload.
       SeqMoveHProll(3, kSeqAbortDefault);
       board().ribbon().SetTakeUpSlip(0.5);
     },
     [] { return SeqReloadAndTension(kSeqAbortDefault); }, 0x6107, false},
    {"rollback: the ribbon slips", false, 67255, [] { board().ribbon().SetTakeUpSlip(0.5); },
     [] { return SeqPaperRollback(kSeqAbortDefault); }, 0x610E, false},
#if !MODEL_5310
    {"backing out of a jammed slitter", true, 67800,
     [] {
       paper().Jam(true);
       // This case needs the status as well as the jam. The clean-up after each case sets it back
       // to 0.
       SetStatusItem(kStatusItemPrinterStatus, 0x32, 0);
     },
     [] { return SeqFeedAndCut(0, kSeqAbortDefault); }, 0x5180, false},
    {"no paper at SlitterIn before the cut", true, 67255, [] { mech().SetFault(Sensor::kSlitterIn, Fault::kStuckOff); },
     [] { return SeqSlitAndCut(1135, kSeqAbortDefault); }, 0x51A1, false},
    {"no paper at SlitterOut before the cut", true, 67255,
     [] { mech().SetFault(Sensor::kSlitterOut, Fault::kStuckOff); },
     [] { return SeqSlitAndCut(1135, kSeqAbortDefault); }, 0x51E1, false},
    {"paper at SlitterIn after the cut", true, 67255, [] { mech().SetFault(Sensor::kSlitterIn, Fault::kStuckOn); },
     [] { return SeqSlitAndCut(1135, kSeqAbortDefault); }, 0x5182, false},
    {"paper at SlitterOut after the cut", true, 67255, [] { mech().SetFault(Sensor::kSlitterOut, Fault::kStuckOn); },
     [] { return SeqSlitAndCut(1135, kSeqAbortDefault); }, 0x51C0, false},
    {"re-alignment: SlitterIn never clears", true, 67800, [] { mech().SetFault(Sensor::kSlitterIn, Fault::kStuckOn); },
     [] { return SeqSkewCorrectFeed(kSeqAbortDefault); }, 0x5181, false},
    {"re-alignment: the edge blocked short of SlitterIn", true, 67800, [] { paper().BlockAt(67570); },
     [] { return SeqSkewCorrectFeed(kSeqAbortDefault); }, 0x51A0, false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paper().SetLeadingEdge(c.edge);
    Run([&] {
      // The firmware's idea of the paper position has to match the edge just placed in the world,
      // or its feeds would start from a wrong figure.
      g_FeedPosition.SetPosition(static_cast<uint32_t>(c.edge));
      // Marked for each case because codes recur: 0x5000 is raised by the first case and only
      // logged by the second, and an older record must not count.
      logreader::Mark();
      // Runs inside the firmware job because some of the faults move the cam with a firmware
      // sequence.
      c.fault();
      // A raised error asks for a result other than 0, a logged one for a result other than -1.
      EXPECT_NE(c.sequence(), c.record_only ? -1 : 0);
      EXPECT_EQ(ErrorSet(c.code), !c.record_only);
      // A raised error may be logged with argument 0 or 1 and no flag; a recovered one must have
      // argument 1 and the flag.
      EXPECT_TRUE(logreader::Logged(c.code, c.record_only ? 1 : 0, c.record_only ? 1 : 0) ||
                  (!c.record_only && logreader::Logged(c.code, 1, 0)));
    });
    // The world is mended before the firmware is homed, since homing with a stuck sensor or a
    // jammed web could raise new errors for the next case.
    ClearFaults();
    Run([] {
      g_cErrorStatus.ClearPaperJamErrors();
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      SetStatusItem(kStatusItemPrinterStatus, 0x00, 0);
      StopAllAndHome();
    });
  }
}

// A load, reload, precut or re-setup that fails leaves the paper being set.
TEST_F(PaperSequences, FailedSequencesLeaveThePaperBeingSet) {
  struct Case {
    const char* name;
    std::function<int32_t()> sequence;
  };
  std::vector<Case> cases = {
    {"load", [] { return SeqPaperLoad(kSeqAbortDefault); }},
    {"reload", [] { return SeqPaperReload(kSeqAbortDefault); }},
    {"precut", [] { return SeqPaperPrecut(kSeqAbortDefault); }},
#if !MODEL_5310
    {"re-setup", [] { return SeqPaperResetup(); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paper().SetLeadingEdge(66000);
    // Jammed at 66000, no feed brings the paper forward, so each of the sequences ends with the
    // same error, 0x5000.
    paper().Jam(true);
    Run([&] {
      // Starts as ready in each case, so the state found afterwards must come from the failed
      // sequence and not from the case before.
      SettingByNumber(kSettingRollbackFlag)->Set(kPaperFlagReady);
      EXPECT_NE(c.sequence(), 0);
      EXPECT_TRUE(ErrorSet(0x5000));
      EXPECT_EQ(PaperFlag(), kPaperFlagSetting);
      g_cErrorStatus.ClearPaperJamErrors();
    });
    paper().Jam(false);
  }
}

// When the host job's periodic re-alignment runs, page by page. The cover is
// open, so each re-alignment that starts ends at its first step.
TEST_F(PaperSequences, RealignmentPeriod) {
  struct Case {
    const char* name;
    // The ribbon-age limit: 60 lets the 500-print ribbon from SetUp count as young, 65535 switches
    // the test off.
    int32_t first_prints;
    // A page is re-aligned when its number is a multiple of this: 2 gives pages 2 and 4, 1 gives
    // each page, and 0 gives none.
    int32_t cycle;
    // Up to 1226 the slit counts as narrow, from 1227 as wide. With 0 the ribbon's age decides, so
    // 0 is not a narrow slit.
    uint16_t first_slit;
    // For a narrow slit this switch alone decides: when it is off, nothing runs even though a
    // limit of 60 would have allowed it for the ribbon's age.
    int32_t narrow_switch;
    const char* ran;  // pages 1 to 4
  };
  const std::vector<Case> cases = {
    {"young ribbon, every second page", 60, 2, 0, 1, "-x-x"},
    {"young ribbon, every page", 60, 1, 0, 1, "xxxx"},
    {"the young-ribbon test off", 65535, 2, 0, 1, "----"},
    {"cycle 0", 60, 0, 0, 1, "----"},
#if !MODEL_5310
    {"a narrow slit: the second switch on", 65535, 2, 1226, 1, "-x-x"},
    {"a narrow slit: the second switch off", 60, 2, 1, 0, "----"},
    {"a wide slit: the ribbon's age decides", 65535, 2, 1227, 1, "----"},
#endif
  };
  mech().OpenCover();
  Run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SettingByNumber(kSettingFirstPrints)->Set(c.first_prints);
      SettingByNumber(kSettingRealignCycle)->Set(c.cycle);
#if !MODEL_5310
      g_usMinLeftSlitPos = c.first_slit;
      SettingByNumber(kSettingRealignNarrow)->Set(c.narrow_switch);
#endif
      std::string ran;
      // The firmware's own page counter is the loop variable, so each call sees the next page of
      // the job. It stands at 5 when the loop ends.
      for (g_usJobPrintCount = 1; g_usJobPrintCount <= 4; ++g_usJobPrintCount) {
        // Preset to a value that is neither yes nor no, so only an explicit 1 counts as a
        // re-alignment.
        uint32_t did = 9;
        // The result is ignored: with the cover open a re-alignment that starts cannot finish, and
        // the out value is what tells that it started.
        RunPeriodicRealign(&did, 1, static_cast<uint32_t>(SettingValue(kSettingRealignCycle)), kSeqAbortDefault);
        ran += did == 1 ? 'x' : '-';
      }
      EXPECT_EQ(ran, c.ran);
    }
  });
  // The board is shared by the suite, so the cover has to be closed again for the tests that
  // follow.
  mech().CloseCover();
}

}  // namespace

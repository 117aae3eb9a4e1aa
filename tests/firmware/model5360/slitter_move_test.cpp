// The slitter move action and the slit-waste clearing of the model 5360 on
// the simulated carriages, roller and paper path: repeated cycles with their
// log records, the status code during the action, the ten-record log, single
// moves of a blade that is not home, a failure that ends the cycles, and
// clearing with strips left in the path, with the path clear and with a
// failing roller.
#include <gtest/gtest.h>

#include "firmware/base/model.h"

#if !MODEL_5310
#include <cstring>
#include <functional>
#include <vector>

#include "firmware/app/event_mng.h"
#include "firmware/app/event_states.h"
#include "firmware/core/counter.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_move.h"
#include "firmware/model5360/slitter_sequences.h"
#include "firmware/sequence/component_timing.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::Mechanics;
using fwtest::ErrorSet;
using mechtest::PrepareSlitters;
using Part = Mechanics::Part;
using Drive = board::DcMotors::Drive;
// The timing log's entries of the left blade's two speeds; the right's follow.
constexpr uint32_t kLeftSlitterSpeeds = 24;

void ClearTimingHistory() { std::memset(g_asTimingHistory, 0, sizeof g_asTimingHistory); }

std::vector<SlitterMoveLogRecord> Log() {
  std::vector<SlitterMoveLogRecord> records(GetSlitterLogCount());
  CopySlitterLog(records.data());
  return records;
}

// Whether the motor was driven in either direction after `since`.
bool DrivenAfter(board::Board& b, int motor, vcpu::Nanos since) {
  for (const auto& change : b.dc_motors().History(motor)) {
    if (change.time > since && (change.drive == Drive::kForward || change.drive == Drive::kReverse)) return true;
  }
  return false;
}

TEST(SlitterMoveAction, RepeatedCyclesAreLoggedUnderItsStatusCode) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    SelectPreheatTables(EPreheatTableSet::kB);  // the ready state's entry checks the preheat
    g_pCurrentState = &g_cEventMngReadyA;
    g_pCurrentState->Run();  // its entry work
    SetStatusItem(kStatusItemPrinterStatus, 0x00, 0);
    ClearTimingHistory();
    g_sSlitterMoveCommand = SlitterMoveCommand{0, 300, 50, 2, 0, 1};
    uint32_t during = 0;
    vcpu::TheCpu().ScheduleIn(200 * vcpu::kMilli, [&] { during = GetStatusItem(kStatusItemPrinterStatus); });
    CEventMng::RequestAction(kActionSlitterMove);
    g_pCurrentState->Run();
    EXPECT_EQ(during, 0x36u);
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x00u);
    uint32_t pending = 1;
    CEventMng::IsActionPending(kActionSlitterMove, &pending);
    EXPECT_EQ(pending, 0u);

    const std::vector<SlitterMoveLogRecord> log = Log();
    ASSERT_EQ(log.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(log[i].ulCycle, i + 1);
      EXPECT_EQ(log[i].sCommand.usTarget, 300);
      EXPECT_NEAR(log[i].usToTarget, 86, 4);  // mm/s at half duty
      // The second cycle's homing (eased toward home first) came from 300.
      EXPECT_EQ(log[i].usToHome > 0, i == 1);
      // {u16 counts, u8 dots, u8 0}: a few counts of run-on past the target.
      const uint16_t counts = static_cast<uint16_t>(log[i].ulMoveResult);
      const uint16_t dots = static_cast<uint16_t>(log[i].ulMoveResult >> 16);
      EXPECT_GE(counts, 4);
      EXPECT_LE(counts, 12);
      EXPECT_EQ(dots, CSlitter::SlitsToDots(counts));
    }
    // The default duty, and asked for: the timing log took the last cycle's
    // left-blade speeds.
    EXPECT_EQ(g_asTimingHistory[0].ausTimes[kLeftSlitterSpeeds], log[1].usToTarget);
    EXPECT_EQ(g_asTimingHistory[0].ausTimes[kLeftSlitterSpeeds + 1], log[1].usToHome);
    // Left out at the end; stopped, not homed.
    EXPECT_EQ(g_cSlitterL.GetState(), kSlitterAtSlit);
    EXPECT_GT(b.mechanics().Position(Part::kSlitterLeft), 600);

    // Another duty than the default writes no timing record.
    ClearTimingHistory();
    g_sSlitterMoveCommand = SlitterMoveCommand{1, 200, 70, 1, 0, 1};
    EXPECT_EQ(ActionSlitterMove(), 0);
    EXPECT_EQ(g_asTimingHistory[0].ausTimes[kLeftSlitterSpeeds + 2], 0);
    ASSERT_EQ(GetSlitterLogCount(), 3u);
    EXPECT_EQ(Log()[2].sCommand.ulBlade, 1u);
    EXPECT_EQ(g_cSlitterR.GetState(), kSlitterAtSlit);
    EXPECT_LE(b.mechanics().Position(Part::kSlitterLeft), 20);  // the other blade went home
  }));
}

TEST(SlitterMoveAction, SingleMovesAndTheLastTenRecords) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    // Nothing asked: no move, no record.
    EXPECT_EQ(SeqSlitterMove(SlitterMoveCommand{0, 300, 50, 0, 0, 0}), 0);
    EXPECT_EQ(GetSlitterLogCount(), 0u);
    EXPECT_EQ(g_cSlitterL.GetState(), kSlitterHome);

    // The first single move takes the blade out; the next ten find it out
    // and log without moving it.
    vcpu::Nanos first_done = 0;
    for (uint16_t i = 0; i < 11; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(SeqSlitterMove(SlitterMoveCommand{0, static_cast<uint16_t>(300 + i), 50, 1, 1, 0}), 0);
      if (i == 0) first_done = vcpu::TheCpu().Now();
    }
    EXPECT_FALSE(DrivenAfter(b, Mechanics::kSlitterLeftMotor, first_done));
    const std::vector<SlitterMoveLogRecord> log = Log();
    ASSERT_EQ(log.size(), 10u);
    for (uint16_t i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(log[i].sCommand.usTarget, 301 + i);  // the oldest dropped, in order
      EXPECT_EQ(log[i].ulCycle, 1u);
      EXPECT_EQ(log[i].usToHome, 0);  // it ended away from home
      EXPECT_GT(log[i].usToTarget, 0);
      EXPECT_EQ(log[i].ulMoveResult, 0u);  // nothing moved, nothing read
    }
  }));
}

TEST(SlitterMoveAction, FailureEndsTheCyclesAndKeepsTheRecordsBefore) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    // Once the first cycle is logged, the left carriage jams.
    std::function<void()> watch = [&] {
      if (GetSlitterLogCount() >= 1) {
        mech.Block(Part::kSlitterLeft, true);
      } else {
        vcpu::TheCpu().ScheduleIn(10 * vcpu::kMilli, watch);
      }
    };
    vcpu::TheCpu().ScheduleIn(10 * vcpu::kMilli, watch);
    g_sSlitterMoveCommand = SlitterMoveCommand{0, 300, 50, 3, 0, 0};
    EXPECT_EQ(ActionSlitterMove(), -1);
    EXPECT_EQ(GetSlitterLogCount(), 1u);
    EXPECT_TRUE(ErrorSet(0x2100));  // it could not get home
    // The failure ran the stop-all and home exit: the slit pinch is up.
    uint32_t pinch = 0;
    g_cSlitPinch.GetPosition(&pinch);
    EXPECT_EQ(pinch, kSlitPinchUp);
  }));
}

TEST(SlitterWasteClearing, StripsLeftBehindNothingLeftAndAFailingRoller) {
  fwtest::TaskBench bench(fwtest::ErasedBoardOptions());
  auto& b = bench.board();
  Mechanics& mech = b.mechanics();
  board::PaperPath& paper = b.paper_path();
  paper.SetLeadingEdge(66000);  // the web short of the slitter
  ASSERT_TRUE(bench.Run([&] {
    PrepareSlitters();
    mechtest::PrepareFeed();
    BspIrqEnable(5);
    g_StpSlitter.ResetDriver();
    g_cRampPaperGuideSlitter.SetTimerValues(890, 8000, 250);
    g_cRampSlittingSlitter.SetTimerValues(890, 6400, 150);
    CSettingValue& rollback = *SettingByNumber(kSettingRollbackFlag);
    uint32_t before = 0;
    CounterByNumber(kCounterSlitPinch)->Get(&before);

    // Strips stuck at both sensors stay there.
    paper.StickStrip(67500, 67650);
    paper.StickStrip(68200, 68300);
    rollback.Set(0);
    uint32_t result = 9;
    ClearSlitterWaste(kSeqAbortDefault, &result);
    EXPECT_EQ(result, kWasteLeft);
    EXPECT_TRUE(ErrorSet(0x5B41));
    EXPECT_TRUE(ErrorSet(0x5B61));
    EXPECT_FALSE(ErrorSet(0x5B81));
    int32_t flag = 0;
    rollback.Get(&flag);
    EXPECT_EQ(flag, 1);
    uint32_t after = 0;
    CounterByNumber(kCounterSlitPinch)->Get(&after);
    EXPECT_EQ(after - before, 1u);
    uint32_t pinch = 0;
    g_cSlitPinch.GetPosition(&pinch);
    EXPECT_EQ(pinch, kSlitPinchUp);
    EXPECT_FALSE(b.steppers().Powered());

    // Again, with the exit's second jam group already active.
    g_cErrorStatus.ClearGroup(0x5B61);
    g_cErrorStatus.Raise(0x5B80, 0, 0);
    ClearSlitterWaste(kSeqAbortDefault, &result);
    EXPECT_EQ(result, kWasteLeft);
    EXPECT_TRUE(ErrorSet(0x5B81));
    EXPECT_FALSE(ErrorSet(0x5B61));

    // Freed, the strips are carried out; the blades are homed.
    paper.FreeStrips();
    rollback.Set(0);
    ASSERT_EQ(SeqMoveSlitters(1, 1, 300, 300, kSeqAbortDefault), 0);
    ClearSlitterWaste(kSeqAbortDefault, &result);
    EXPECT_EQ(result, kWasteCleared);
    EXPECT_TRUE(paper.Pieces().empty());
    for (uint32_t code : {0x5B41u, 0x5B61u, 0x5B80u, 0x5B81u}) EXPECT_FALSE(ErrorSet(code)) << std::hex << code;
    EXPECT_EQ(g_cSlitterL.GetState(), kSlitterHome);
    EXPECT_LE(mech.Position(Part::kSlitterLeft), 20);
    EXPECT_LE(mech.Position(Part::kSlitterRight), 20);
    rollback.Get(&flag);
    EXPECT_EQ(flag, 0);

    // A roller that does not come down: the sequence failed.
    mech.Block(Part::kSlitPinch, true);
    ClearSlitterWaste(kSeqAbortDefault, &result);
    EXPECT_EQ(result, kWasteClearingFailed);
    EXPECT_TRUE(ErrorSet(0x2320));
  }));
}

}  // namespace
#endif

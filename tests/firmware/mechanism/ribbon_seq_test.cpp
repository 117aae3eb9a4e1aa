// The ribbon winding and tension machines and the ribbon-guided feeds on the
// simulated ribbon: slack and tension that lock or never do, stalls and
// their retries, the supply pulses of a rewind, mark searches with and
// without marks, and the winds.
#include "firmware/mechanism/ribbon_seq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/driver/feed_position.h"
#include "firmware/hostif/print_size_table.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/print/print_job_ctrl.h"
#include "tests/firmware/mechanism/ribbon_bench.h"
#include "tests/support/fw_state.h"

namespace {

using board::DcMotors;
using board::Ribbon;
using fwtest::ErrorSet;
using mechtest::Ms;
using ribbontest::EncoderCount;
using Drive = DcMotors::Drive;

class RibbonMachines : public ribbontest::RibbonBench {
 protected:
  const std::vector<DcMotors::Change>& History(int motor) { return board().dc_motors().History(motor); }
  // Times (ms) at which a motor was switched to a drive, from change `from`.
  std::vector<double> Switches(int motor, Drive drive, size_t from) {
    std::vector<double> at;
    const auto& history = History(motor);
    for (size_t i = std::max<size_t>(from, 1); i < history.size(); ++i) {
      if (history[i].drive == drive && history[i - 1].drive != drive) at.push_back(Ms(history[i].time));
    }
    return at;
  }
};

TEST_F(RibbonMachines, TensionSlackLocksOrReportsThatItNeverDid) {
  struct Case {
    const char* what;
    double take_up_follows;  // below 1: the take-up slips and the supply never locks
    bool take_up_braked;     // else not driven, as the stop of all actuators leaves it
    uint32_t no_report;
    int32_t result;
    bool raised;
  };
  const Case cases[] = {
      {"locks", 1.0, true, 0, 0, false},
      {"locks, the take-up not driven", 1.0, false, 0, 0, false},
      {"slips", 0.5, true, 0, -1, true},
      {"slips, no report", 0.5, true, 1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ribbon().SetTakeUpSlip(c.take_up_follows);
    Run([&] {
      g_cErrorStatus.ClearRibbonErrors();
      g_cRibbonDrive.Stop(1, 1);
      if (!c.take_up_braked) g_ChopRibbonTakeUp.Stop();
      EXPECT_EQ(SeqRibbonTensionSlack(c.no_report, kSeqAbortDefault), c.result);
      EXPECT_EQ(ErrorSet(0x6102), c.raised);
    });
    EXPECT_EQ(board().dc_motors().drive(Ribbon::kSupplyMotor), Drive::kOff);
    if (c.result == 0) {
      EXPECT_LE(EncoderCount(), 200u) << "only the slack was taken up";
    }
  }
}

TEST_F(RibbonMachines, TensionWaitsForTheEncoderToStandOrGivesUpSilently) {
  ribbon().SetTakeUpSlip(0.5);
  Run([] {
    g_cRibbonDrive.Stop(1, 1);
    EXPECT_EQ(SeqRibbonTension(300, 0, kSeqAbortDefault), -1);
    EXPECT_FALSE(ErrorSet(0x6105));
  });
  ribbon().SetTakeUpSlip(1.0);
  Run([] {
    EXPECT_EQ(SeqRibbonTension(3000, 0x6105, kSeqAbortDefault), 0);
    EXPECT_FALSE(ErrorSet(0x6105));
  });
  EXPECT_EQ(board().dc_motors().drive(Ribbon::kSupplyMotor), Drive::kBrake);
}

TEST_F(RibbonMachines, DriveLengthRestartsAStalledDriveWhileRetriesRemain) {
  ribbon().Seize(Ribbon::Spool::kTakeUp);
  struct Case {
    uint32_t retries;
    size_t starts;
  };
  for (const Case& c : {Case{0, 1}, Case{3, 4}}) {
    SCOPED_TRACE(c.retries);
    const size_t from = History(Ribbon::kTakeUpMotor).size();
    Run([&] {
      g_cErrorStatus.ClearRibbonErrors();
      EXPECT_EQ(SeqRibbonDriveLength(65, 1, 500, kSeqAbortDefault, 1, c.retries), -1);
      EXPECT_TRUE(ErrorSet(0x610B));
    });
    const std::vector<double> starts = Switches(Ribbon::kTakeUpMotor, Drive::kForward, from);
    const std::vector<double> stops = Switches(Ribbon::kTakeUpMotor, Drive::kBrake, from);
    ASSERT_EQ(starts.size(), c.starts);
    for (size_t i = 1; i < starts.size(); ++i) {
      EXPECT_GT(starts[i] - stops[i - 1], 100.0) << "pause " << i;
      EXPECT_LT(starts[i] - stops[i - 1], 110.0) << "pause " << i;
      EXPECT_GT(stops[i] - starts[i], 1000.0) << "stall " << i;
    }
  }
  ribbon().Free(Ribbon::Spool::kTakeUp);
  Run([] {
    const uint32_t before = EncoderCount();
    EXPECT_EQ(SeqRibbonDriveLength(65, 1, 500, kSeqAbortDefault, 1, 0), 0);
    EXPECT_GE(EncoderCount() - before, 500u);
    EXPECT_LT(EncoderCount() - before, 560u);
  });
  EXPECT_EQ(board().dc_motors().drive(Ribbon::kTakeUpMotor), Drive::kBrake);
}

TEST_F(RibbonMachines, RewindPulsesTheSupplyAndFailsAtTheFourthSlowPeriod) {
  ribbon().Seize(Ribbon::Spool::kSupply, 0.05);  // it creeps: the drive sees no stall
  const size_t from = History(Ribbon::kSupplyMotor).size();
  int32_t result = 0;
  double ended = 0.0;
  Run([&] {
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    result = SeqRibbonRewindLength(81, 2, 230, kSeqAbortDefault, 1, 0);
    ended = Ms(vcpu::TheCpu().Now() - start);
  });
  // Each pulse brakes the supply, pauses 500 ms and drives it at 60 %.
  const std::vector<double> brakes = Switches(Ribbon::kSupplyMotor, Drive::kBrake, from);
  ASSERT_GE(brakes.size(), 4u);
  for (size_t i = 1; i < 3; ++i) EXPECT_NEAR(brakes[i] - brakes[i - 1], 1000.0, 5.0);
  if (kModel5310) {
    EXPECT_EQ(result, 0);  // slow, but it arrives
    EXPECT_FALSE(ErrorSet(0x610B));
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(ErrorSet(0x610B));
    EXPECT_NEAR(ended, 4000.0, 50.0);  // the fourth period's check, then its pause
  }
  EXPECT_EQ(History(Ribbon::kSupplyMotor).back().drive, Drive::kBrake);
}

TEST_F(RibbonMachines, MarkSearchStopsOnYellowOrRocksAndFails) {
  Run([] { EXPECT_EQ(SeqRibbonMarkSearch(65, kSeqAbortDefault, 1, 1, 0), 0); });
  double into = 0.0;
  EXPECT_EQ(ribbon().PanelUnderSensor(&into), Ribbon::kY);
  EXPECT_LT(into, 60.0);
  EXPECT_EQ(board().dc_motors().drive(Ribbon::kTakeUpMotor), Drive::kBrake);

  ribbon().SetMarksMissing(true);
  const size_t from = History(Ribbon::kTakeUpMotor).size();
  Run([] {
    EXPECT_EQ(SeqRibbonMarkSearch(65, kSeqAbortDefault, 1, 1, 1), -1);
    EXPECT_TRUE(ErrorSet(0x6000));
  });
  // Searched, rocked once (mode 49) and searched again.
  EXPECT_EQ(Switches(Ribbon::kTakeUpMotor, Drive::kForward, from).size(), 3u);
  EXPECT_EQ(board().dc_motors().drive(Ribbon::kTakeUpMotor), Drive::kBrake);
}

TEST_F(RibbonMachines, WindsEndOnTheirPanelOrRefuseAColour) {
  const size_t changes = History(Ribbon::kTakeUpMotor).size();
  Run([] { EXPECT_EQ(SeqRibbonWind2(4, kSeqAbortDefault), -1); });
  EXPECT_EQ(History(Ribbon::kTakeUpMotor).size(), changes);

  SPrintSizeRecord record = {};
  record.aulWords[1] = 100;
  record.aulWords[10] = 2400;
  Run([&] {
    g_pWorkingSizeRecord = &record;
    EXPECT_EQ(SeqRibbonMarkSearch(65, kSeqAbortDefault, 1, 1, 0), 0);  // on Y
    EXPECT_EQ(SeqRibbonWind2(0, kSeqAbortDefault), 0);                 // after Y: to M
    EXPECT_EQ(g_cRollModel6x8.m_ulPanelIndex, kPanelM);
  });
  EXPECT_EQ(ribbon().PanelUnderSensor(), Ribbon::kM);
  Run([&] {
    EXPECT_EQ(SeqRibbonWind(1, kSeqAbortDefault), 0);  // to the next set's Y
    EXPECT_EQ(g_cRollModel6x8.m_ulPanelIndex, kPanelY);
    g_pWorkingSizeRecord = nullptr;
  });
  EXPECT_EQ(ribbon().PanelUnderSensor(), Ribbon::kY);
}

TEST_F(RibbonMachines, WindToPanelTakesSevenEighthsOfASet) {
  uint32_t moved = 0, set_counts = 0;
  Run([&] {
    g_cRibbonDrive.LengthToEncoderCounts(2693 + 2693 + 2634 + 2823, &set_counts);
    const uint32_t before = EncoderCount();
    EXPECT_EQ(SeqRibbonWindToPanel(kSeqAbortDefault), 0);
    moved = EncoderCount() - before;
  });
  const uint32_t distance = set_counts - (set_counts >> 3);
  EXPECT_GE(moved, distance);
  EXPECT_LT(moved, distance + 60);
}

TEST_F(RibbonMachines, RewindToStartTakesAQuarterMoreThanAPrint) {
  struct Case {
    uint32_t sets;  // what the roll model believes is left
    bool pulsed;    // a large take-up roll rewinds with supply pulses
  };
  for (const Case& c : {Case{250, false}, Case{100, true}}) {
    SCOPED_TRACE(c.sets);
    const size_t from = History(Ribbon::kSupplyMotor).size();
    uint32_t moved = 0, print_counts = 0;
    Run([&] {
      g_cRollModel6x8.SetRemaining(c.sets);
      g_cRibbonDrive.LengthToEncoderCounts(g_cRollModel6x8.m_ulLinesPerPrint, &print_counts);
      g_RibEncSrc.Clear();
      EXPECT_EQ(SeqRibbonRewindToStart(3, kSeqAbortDefault), 0);
      moved = EncoderCount();
    });
    const uint32_t distance = print_counts + (print_counts >> 2);
    EXPECT_GE(moved, distance);
    EXPECT_LT(moved, distance + 300);  // with the slack taken up first
    // The tension slack's supply run, then the rewind's, braked at its end;
    // pulses brake it on the way.
    const size_t runs = Switches(Ribbon::kSupplyMotor, Drive::kForward, from).size();
    EXPECT_EQ(runs > 2, c.pulsed) << runs;
    EXPECT_EQ(History(Ribbon::kSupplyMotor).back().drive, Drive::kBrake);
  }
}

#if !MODEL_5310
TEST_F(RibbonMachines, PacedMarkSearchPausesEveryInterval) {
  const size_t from = History(Ribbon::kSupplyMotor).size();
  Run([] { EXPECT_EQ(SeqRibbonMarkSearchEx(83, kSeqAbortDefault, 1, 0, 0, 1000, 500), 0); });
  EXPECT_EQ(ribbon().PanelUnderSensor(), Ribbon::kC);
  // Rewinding (mode 83: the supply forward), stopped for 500 ms each second.
  const std::vector<double> on = Switches(Ribbon::kSupplyMotor, Drive::kForward, from);
  const std::vector<double> off = Switches(Ribbon::kSupplyMotor, Drive::kBrake, from);
  ASSERT_GE(on.size(), 2u);
  for (size_t i = 1; i < on.size(); ++i) {
    EXPECT_NEAR(on[i] - off[i - 1], 500.0, 10.0) << i;
    EXPECT_NEAR(off[i - 1] - on[i - 1], 1000.0, 20.0) << i;
  }
}
#endif

TEST_F(RibbonMachines, GuidedFeedRunsTheRibbonDriveOverItsStretch) {
  board().paper_path().SetLeadingEdge(66000);
  struct Case {
    uint32_t from, to, guide_start, guide_end;
  };
  for (const Case& c : {Case{66000, 66400, 66100, 66300}, Case{66400, 66000, 66300, 66100}}) {
    SCOPED_TRACE(c.from);
    const size_t from = History(Ribbon::kSupplyMotor).size();
    double feed_ms = 0.0;
    Run([&] {
      g_FeedPosition.SetPosition(c.from);
      const vcpu::Nanos start = vcpu::TheCpu().Now();
      EXPECT_EQ(SeqFeedWithRibbonGuide(c.to, 0, 1, 5, c.guide_start, c.guide_end, kSeqAbortDefault), 0);
      feed_ms = Ms(vcpu::TheCpu().Now() - start);
    });
    // The supply motor rewound (mode 5: "TenGuideS[%]") from the start to
    // the end of the stretch and was braked after it.
    const std::vector<double> on = Switches(Ribbon::kSupplyMotor, Drive::kForward, from);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(History(Ribbon::kSupplyMotor).back().drive, Drive::kBrake);
    const double guided = Switches(Ribbon::kSupplyMotor, Drive::kBrake, from).back() - on[0];
    EXPECT_GT(guided / feed_ms, 0.3);  // the middle half of the feed
    EXPECT_LT(guided / feed_ms, 0.7);
    EXPECT_EQ(board().dc_motors().DutyPercent(Ribbon::kSupplyMotor), 40u);
  }
}

}  // namespace

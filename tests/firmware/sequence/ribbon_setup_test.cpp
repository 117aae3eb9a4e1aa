// The ribbon set-up's drive steps on the simulated ribbon: the take-up check
// and its failures, the tag read with ribbon moves, the panel search with its
// thresholds and out-of-order panels, the roll calibration's shortest pitch.
#include "firmware/sequence/ribbon_setup.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/auto_diag_res.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/color_sensor.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/ribbon_tag_read.h"
#include "firmware/sequence/sequence_actions.h"
#include "tests/firmware/sequence/log_reader.h"
#include "tests/firmware/sequence/ribbon_setup_bench.h"
#include "tests/support/fw_state.h"

namespace {

using board::DcMotors;
using board::Ribbon;
using board::RibbonMedia;
using board::RibbonOrder;
using fwtest::ErrorSet;
using ribbontest::EncoderCount;

class RibbonSetup : public ribbontest::RibbonSetupBench {
 protected:
  // Drive changes of a ribbon motor from change `from` on.
  static std::vector<DcMotors::Change> Changes(int motor, size_t from) {
    const auto& history = board().dc_motors().History(motor);
    return std::vector<DcMotors::Change>(history.begin() + static_cast<std::ptrdiff_t>(from), history.end());
  }
  static size_t ChangeCount(int motor) { return board().dc_motors().History(motor).size(); }
};

TEST_F(RibbonSetup, TakeUpCheckProvesTheRibbonMovesOrNamesHowItFailed) {
  struct Case {
    const char* what;
    double take_up_follows;
    bool supply_seized;
    int32_t result;
    uint32_t code;  // 0: none
  };
  const Case cases[] = {
      {"threaded", 1.0, false, 0, 0},
      {"supply stands still", 1.0, true, -1, 0x6104},
      {"take-up slips entirely: first try", 0.0, false, -1, 0x8144},
      {"take-up slips: in time for the first try only", 0.05, false, -1, 0x610D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500});
    ribbon().SetTakeUpSlip(c.take_up_follows);
    if (c.supply_seized) ribbon().Seize(Ribbon::Spool::kSupply);
    const double supply_before = board().dc_motors().Position(Ribbon::kSupplyMotor);
    Run([&] {
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      EXPECT_EQ(SeqRibbonTakeUpCheck(kSeqAbortDefault), c.result);
      for (uint32_t code : {0x6104u, 0x8144u, 0x610Du}) EXPECT_EQ(ErrorSet(code), code == c.code) << std::hex << code;
    });
    EXPECT_EQ(board().dc_motors().drive(Ribbon::kTakeUpMotor), DcMotors::Drive::kBrake);
    EXPECT_EQ(board().dc_motors().drive(Ribbon::kSupplyMotor), DcMotors::Drive::kBrake);
    if (c.result == 0) {
      // Six tries wound 164 counts each; a quarter more than what they
      // moved goes back.
      const double turned = board().dc_motors().Position(Ribbon::kSupplyMotor) - supply_before;
      EXPECT_NEAR(turned, (6 * 164) * 0.25, 60.0);
    }
    ribbon().Free(Ribbon::Spool::kSupply);
  }
}

TEST_F(RibbonSetup, TagInTheFieldIsReadWithoutAMove) {
  const size_t from = ChangeCount(Ribbon::kTakeUpMotor);
  Run([] {
    g_cErrorStatus.Raise(0x8143, 0, 0);
    EXPECT_EQ(ReadRibbonTag(), 0);
    EXPECT_EQ(g_sTagReadState.ulAttempts, 0u);
    EXPECT_EQ(g_sTagReadState.lNetMoved, 0);
    EXPECT_FALSE(ErrorSet(0x8143));
    EXPECT_EQ(g_cRftagMng.isVerified(), 1u);
  });
  EXPECT_TRUE(Changes(Ribbon::kTakeUpMotor, from).empty()) << "nothing moved, nothing rolled back";
}

TEST_F(RibbonSetup, NoTagTwelveMovesForwardThenNoRibbonAndTheRibbonBack) {
  board().rfid().RemoveTag();
  const double supply_before = board().dc_motors().Position(Ribbon::kSupplyMotor);
  double supply_at_end_of_moves = 0.0;
  Run([&] {
    EXPECT_EQ(ReadRibbonTag(), -1);
    EXPECT_EQ(g_sTagReadState.ulAttempts, 12u);
    EXPECT_TRUE(ErrorSet(0x8143));
    // Each move went its 77 counts (and what the brake let through).
    EXPECT_GE(g_sTagReadState.lNetMoved, 12 * 77);
    EXPECT_LE(g_sTagReadState.lNetMoved, 12 * 77 + 12 * 8);
  });
  // Winding turns the supply shaft down; the roll-back turns it back by
  // the measured net.
  supply_at_end_of_moves = board().dc_motors().Position(Ribbon::kSupplyMotor);
  EXPECT_NEAR(supply_at_end_of_moves, supply_before, 30.0);
}

TEST_F(RibbonSetup, ReadsThatFailWhileTheTagAnswersMoveOnTheCycle) {
  struct Case {
    const char* what;
    uint32_t failing_reads;
    int32_t result;
    std::vector<int32_t> moves;
    bool reported;
  };
  // Each failed read attempt costs two reads (the normal and the retry
  // mode), each tried twice.
  const Case cases[] = {
      {"read after two moves", 8, 0, {38, -105}, false},
      {"never read: only the last attempt reports",
       1000,
       -1,
       {38, -105, 77, 38, -105, 77, 38, -105, 77, 38, -105},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500});
    reader().FailNextDataReads(c.failing_reads);
    std::vector<double> positions;
    Run([&] {
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      EXPECT_EQ(ReadRibbonTag(), c.result);
      EXPECT_EQ(g_sTagReadState.ulAttempts, c.moves.size());
      EXPECT_EQ(ErrorSet(0x8141), c.reported);
      EXPECT_FALSE(ErrorSet(0x8143));
    });
    reader().FailNextDataReads(0);
  }
}

TEST_F(RibbonSetup, ATagAtTheEdgeOfTheFieldIsBroughtInByTheCycle) {
  ribbon().TurnTag(115.0);  // at the edge: it answers, its data does not arrive
  Run([] {
    EXPECT_EQ(ReadRibbonTag(), 0);
    EXPECT_EQ(g_sTagReadState.ulAttempts, 1u);
    EXPECT_EQ(g_sTagReadState.lStepDistance, 38);
    EXPECT_GE(g_sTagReadState.lNetMoved, 38);
  });
}

TEST_F(RibbonSetup, AMoveThatStallsAfterTheFirstEndsTheReadWithoutRollBack) {
  board().rfid().RemoveTag();
  ribbon().EndAfter(300.0);  // the roll ends after the first move
  const size_t from = ChangeCount(Ribbon::kSupplyMotor);
  Run([] {
    EXPECT_EQ(ReadRibbonTag(), -1);
    EXPECT_TRUE(ErrorSet(0x610C));
    EXPECT_FALSE(ErrorSet(0x8143));
  });
  for (const DcMotors::Change& change : Changes(Ribbon::kSupplyMotor, from)) {
    EXPECT_NE(change.drive, DcMotors::Drive::kForward) << "no roll-back";
  }
}

TEST_F(RibbonSetup, PanelSearchSetsTheThresholdsAndTheDiagnosisBytes) {
  Run([] {
    std::memset(&g_sAutoDiagResBuf, 0xFF, sizeof g_sAutoDiagResBuf);
    ASSERT_EQ(SeqRibbonPanelSearch(kSeqAbortDefault), 0);
    uint32_t red = 0, green = 0, blue = 0;
    g_ColorSensorR.GetThreshold(&red);
    g_ColorSensorG.GetThreshold(&green);
    g_ColorSensorB.GetThreshold(&blue);
    const SAutoDiagRes& record = g_sAutoDiagResBuf;
    // Panel kinds 0-3 are Y, M, C, O: Y passes red and green and absorbs
    // blue, M absorbs green, C red, O nothing.
    const uint8_t* channels[3] = {record.m_sColorSenRed, record.m_sColorSenGreen, record.m_sColorSenBlue};
    const bool dark[4][3] = {{false, false, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (uint32_t kind = 0; kind < 4; ++kind) {
      for (uint32_t channel = 0; channel < 3; ++channel) {
        const uint8_t reading = channels[channel][1 + kind];
        EXPECT_NEAR(reading, dark[kind][channel] ? 860 / 4 : 120 / 4, 2) << kind << " " << channel;
      }
    }
    // Red: the mean of C with the mean of M and O; green: Y and M; blue: O and Y.
    const auto p = [&](uint32_t channel, uint32_t kind) { return uint32_t{channels[channel][1 + kind]} * 4; };
    EXPECT_NEAR(red, ((p(0, 1) + p(0, 3)) / 2 + p(0, 2)) / 2, 4);
    EXPECT_NEAR(green, (p(1, 0) + p(1, 1)) / 2, 4);
    EXPECT_NEAR(blue, (p(2, 3) + p(2, 0)) / 2, 4);
    EXPECT_EQ(record.m_sColorSenRed[0], red / 4);
    EXPECT_EQ(record.m_sColorSenGreen[0], green / 4);
    EXPECT_EQ(record.m_sColorSenBlue[0], blue / 4);
    EXPECT_EQ(record.m_sColorSenRed[5], 0xFF) << "nothing past the panels";
    EXPECT_EQ(g_pCurRollModel->m_ulPanelIndex, static_cast<uint32_t>(kTransitionM5));
  });
}

TEST_F(RibbonSetup, PanelsOutOfOrderFailWithTheirCode) {
  using CS = board::ColorSensor;
  struct Case {
    const char* what;
    std::array<uint8_t, 4> dyes;  // the sensor starts in the last panel
    uint32_t code;
  };
  const Case cases[] = {
      {"Y after M", {CS::kYellow, CS::kMagenta, CS::kYellow, CS::kClear}, 0x6005},
      {"M after C", {CS::kMagenta, CS::kCyan, CS::kMagenta, CS::kClear}, 0x6004},
      {"C after Y", {CS::kYellow, CS::kCyan, CS::kMagenta, CS::kClear}, 0x6003},
      {"O after a red-green panel", {CS::kYellow, CS::kRed | CS::kGreen, CS::kClear, CS::kClear}, 0x6002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500});
    ribbon().SetPanelDyes(c.dyes);
    Run([&] {
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      EXPECT_EQ(SeqRibbonPanelSearch(kSeqAbortDefault), -1);
      for (uint32_t code = 0x6002; code <= 0x6005; ++code)
        EXPECT_EQ(ErrorSet(code), code == c.code) << std::hex << code;
    });
  }
}

TEST_F(RibbonSetup, AFirstTransitionIntoCyanIsTakenAsInOrder) {
  using CS = board::ColorSensor;
  ribbon().SetPanelDyes({CS::kCyan, CS::kClear, CS::kYellow, CS::kMagenta});  // from M: C, O, Y
  Run([] {
    SeqRibbonPanelSearch(kSeqAbortDefault);
    for (uint32_t code = 0x6002; code <= 0x6005; ++code) EXPECT_FALSE(ErrorSet(code)) << std::hex << code;
    // M was taken as the reading before C.
    EXPECT_NEAR(g_sAutoDiagResBuf.m_sColorSenGreen[2], 860 / 4, 2);
  });
}

TEST_F(RibbonSetup, AColourChangeThatNeverComesEndsTheSearch) {
  ribbon().SetMarksMissing(true);
  Run([] {
    RibbonColourSample clear = {};
    ASSERT_EQ(SeqReadColourSample(&clear, kSeqAbortDefault), 0);
    EXPECT_EQ(SearchColourChange(clear, 61, kSeqAbortDefault), -1);
    EXPECT_TRUE(ErrorSet(0x6009));
  });
  EXPECT_EQ(board().dc_motors().drive(Ribbon::kTakeUpMotor), DcMotors::Drive::kBrake);
}

TEST_F(RibbonSetup, ColourClassificationByRisingAndFallingChannels) {
  struct Case {
    RibbonColourSample previous, next;
    int32_t code;
  };
  constexpr uint16_t L = 120, H = 860;
  const Case cases[] = {
      {{L, L, L}, {L, L, H}, kTransitionM0},          // O to Y
      {{L, L, H}, {L, H, L}, kTransitionM1},          // Y to M
      {{L, H, L}, {H, L, L}, kTransitionM2},          // M to C
      {{H, L, L}, {L, L, L}, kTransitionM5},          // C to O
      {{L, L, H}, {L, L, L}, kTransitionNone},        // Y to O
      {{L, L, L}, {L, L, L + 100}, kTransitionNone},  // a rise of 100 is none
      {{L, L, L}, {L + 101, L, L}, kTransitionM2},    // 101 is
  };
  Run([&] {
    for (const Case& c : cases) {
      int32_t code = 99;
      ClassifyPanelTransition(&code, c.next, c.previous);
      EXPECT_EQ(code, c.code) << c.next.usRed << " " << c.next.usGreen << " " << c.next.usBlue;
    }
  });
}

// The Y and M panels' length sets the count from mark to mark: about 451
// counts at 500 lines, about 462 at 513 (the encoder's count jitters by one,
// so the cases stay clear of the 457 threshold).
TEST_F(RibbonSetup, CalibrationNeedsAtLeast457CountsFromMarkToMark) {
  struct Case {
    double lines;  // of the Y and the M panel
    int32_t result;
  };
  for (const Case& c : {Case{500.0, -1}, Case{513.0, 0}}) {
    SCOPED_TRACE(c.lines);
    board::RibbonLoad load = board::BuildRibbon(RibbonOrder{RibbonMedia::k6x8, 500});
    load.ribbon.panel_lines[0] = load.ribbon.panel_lines[1] = c.lines;
    board().InsertRibbon(load);
    Run([&] {
      ConstructRollModels();
      g_cRollModel6x8.SetRemaining(g_cRollModel6x8.SetsForPrints(500));
      g_cRibbonDrive.SetSearchLimitLong();
      g_pCurRollModel->SetPanelIndex(kTransitionM5);
      g_cErrorStatus.ClearGroup(0x32E0);
      EXPECT_EQ(SeqRibbonRollCalibration(0, kSeqAbortDefault), c.result);
      EXPECT_EQ(ErrorSet(0x32E0), c.result != 0);
    });
    if (c.result == 0) {
      EXPECT_EQ(ribbon().PanelUnderSensor(), Ribbon::kY) << "wound to the next panel start";
    }
  }
}

TEST_F(RibbonSetup, CalibrationReestimatesTheRollAndEndsOnAPanelStart) {
  Run([] {
    ASSERT_EQ(SeqRibbonPanelSearch(kSeqAbortDefault), 0);
    ASSERT_EQ(SeqRibbonRollCalibration(0, kSeqAbortDefault), 0);
    // The supply diameter follows from the measured pitch: near the real one.
    double diameter = 0.0;
    g_pCurRollModel->GetDiameter(0, &diameter);
    EXPECT_NEAR(diameter, 54.5, 1.5);
    EXPECT_EQ(g_pCurRollModel->m_ulPanelIndex, kPanelY);
    EXPECT_NE(g_ausRibbonSpeedFigures[1], 0);
  });
  EXPECT_EQ(ribbon().PanelUnderSensor(), Ribbon::kY);
  EXPECT_EQ(board().dc_motors().drive(Ribbon::kTakeUpMotor), DcMotors::Drive::kBrake);
}

}  // namespace

namespace {

// Colour readings 10 counts apart over short stripes of colour: each
// reading that differs from the one before counts; the fourth fails.
TEST_F(RibbonSetup, ReadingsThatKeepChangingFailTheStableColour) {
  struct Case {
    const char* what;
    std::array<double, 4> lines;  // Y, M, C, O
    double before_y;              // lines of O before the Y stripe under the sensor
    int32_t result;
    uint32_t unstable;  // 0x6008's argument
    uint32_t flag;
  };
  const Case cases[] = {
      {"Y and M stripes, then cyan", {25, 22, 2634, 2823}, 18, 0, 2, 1},
      {"stripes throughout", {15, 15, 15, 15}, 5, -1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board::RibbonLoad load = board::BuildRibbon(RibbonOrder{RibbonMedia::k6x8, 500});
    load.ribbon.panel_lines = c.lines;
    const double set_mm = (c.lines[0] + c.lines[1] + c.lines[2] + c.lines[3]) * Ribbon::kMmPerLine;
    const double trailer_mm = load.ribbon.trailer_mm;
    load.ribbon.supply_mm = trailer_mm + std::floor((load.ribbon.supply_mm - trailer_mm) / set_mm) * set_mm +
                            c.before_y * Ribbon::kMmPerLine;
    board().InsertRibbon(load);
    Run([&] {
      logreader::Open();
      logreader::Mark();
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      RibbonColourSample sample = {};
      EXPECT_EQ(MeasureStableColour(&sample, 61, kSeqAbortDefault), c.result);
      EXPECT_EQ(ErrorSet(0x6008), c.flag == 0);
      if (c.result == 0) {
        EXPECT_NEAR(sample.usRed, 860, 10) << "the cyan panel's reading";
      }
      EXPECT_TRUE(logreader::Logged(0x6008, c.unstable, c.flag));
    });
  }
}

}  // namespace

// The aging runs and ribbon motor tests on the simulated mechanics: the
// rest after every 900 cycles, the ways out with Clear, the failing move
// named, the pieces the feed-and-cut run cuts, the paper's way through a
// simulated print, and the motor time against the encoder's rate.
#include "firmware/panel/aging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_size_table.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/board/operator_script.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/store_bench.h"

namespace {

using board::Mechanics;
using board::Ribbon;
using fwtest::kRawClear;
using fwtest::kRawEnter;
using fwtest::PanelLine;
using vcpu::kMilli;
using vcpu::kSecond;

// Line 1 sampled every 100 ms while a screen runs: when each text first
// showed.
class LineLog {
 public:
  LineLog() { Sample(); }
  ~LineLog() { vcpu::TheCpu().Cancel(event_); }
  static constexpr vcpu::Nanos kNever = ~vcpu::Nanos{0};
  // The virtual time a line beginning with `prefix` first showed from
  // `after` on.
  vcpu::Nanos First(const std::string& prefix, vcpu::Nanos after = 0) const {
    for (const auto& [at, line] : lines_) {
      if (at >= after && line.compare(0, prefix.size(), prefix) == 0) return at;
    }
    return kNever;
  }
  bool Showed(const std::string& prefix) const { return First(prefix) != kNever; }

 private:
  void Sample() {
    const std::string line = PanelLine();
    if (lines_.empty() || lines_.back().second != line) lines_.emplace_back(vcpu::TheCpu().Now(), line);
    event_ = vcpu::TheCpu().ScheduleIn(
        100 * kMilli, [this] { Sample(); }, true);
  }

  std::vector<std::pair<vcpu::Nanos, std::string>> lines_;
  vcpu::EventId event_;
};

// The paper's moves, in lines: each run of the leading edge in one
// direction, ended by a turn or by a stand of 20 ms or more.
class FeedRuns {
 public:
  explicit FeedRuns(board::PaperPath& paper) : paper_(paper), edge_(paper.LeadingEdge()) { Sample(); }
  ~FeedRuns() { vcpu::TheCpu().Cancel(event_); }
  std::vector<double> runs() const {
    std::vector<double> all = runs_;
    if (run_ != 0.0) all.push_back(run_);
    return all;
  }

 private:
  void Sample() {
    const double step = paper_.LeadingEdge() - edge_;
    edge_ = paper_.LeadingEdge();
    if (std::fabs(step) < 0.01) {
      if (++still_ >= 20) End();
    } else {
      still_ = 0;
      if (run_ != 0.0 && (run_ > 0) != (step > 0)) End();
      run_ += step;
    }
    event_ = vcpu::TheCpu().ScheduleIn(
        1 * kMilli, [this] { Sample(); }, true);
  }
  void End() {
    if (run_ != 0.0) runs_.push_back(run_);
    run_ = 0.0;
  }

  board::PaperPath& paper_;
  double edge_;
  double run_ = 0.0;
  int still_ = 0;
  std::vector<double> runs_;
  vcpu::EventId event_;
};

// One board for the program with the mechanics prepared; each test starts
// with the paper up to the cut line, a ribbon in, the cover closed, nothing
// blocked and line 1 blank, and an operator who presses the keys a test
// asks for when line 1 shows a text.
class Aging : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    bench_ = new fwtest::StoreBench(fwtest::PaperSetOptions());
    Prepare();
  }
  static void Prepare() {
    ASSERT_TRUE(bench_->Run([] {
      ASSERT_EQ(mechtest::PrepareSequences(), 0);
      ASSERT_EQ(SeqMoveHProll(0, 0), 0);  // found at Home by its sensors
    }));
  }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  void SetUp() override { ResetWorld(); }
  void TearDown() override { operator_.reset(); }

  // Nothing blocked, the parts in and at rest, a new operator.
  void ResetWorld() {
    operator_.reset();
    mech().Block(Mechanics::Part::kCutter, false);
    mech().Block(Mechanics::Part::kCam, false);
    board().ribbon().Free(board::Ribbon::Spool::kTakeUp);
    board().InsertRibbon(board::BuildRibbon(board::RibbonOrder{}));
    if (!paper().HasWeb()) board().InsertPaper();
    paper().SetLeadingEdge(Mechanics::kCutLine);
    mech().CloseCover();
    Run([] {
      g_cCondMonitor.WaitLocksSettled();
      g_cErrorStatus.ClearPaperJamErrors();
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      ASSERT_EQ(StopAllAndHome(), 0);
      g_cLcd.WriteLine("                ");
    });
    operator_ = std::make_unique<board::OperatorScript>(
        board(), [] { return PanelLine(); }, [](uint32_t raw) { g_cKeyMng.SetRawKey(raw); });
  }

  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job, 900 * kSecond)); }
  static board::Board& board() { return bench_->board(); }
  static Mechanics& mech() { return board().mechanics(); }
  static board::PaperPath& paper() { return board().paper_path(); }
  // Enter once `text` shows on line 1, as a screen that waits for any key
  // needs.
  void EnterOn(const std::string& text) {
    operator_->On(text, [] { g_cKeyMng.SetRawKey(kRawEnter); });
  }

  static fwtest::StoreBench* bench_;
  std::unique_ptr<board::OperatorScript> operator_;
};

fwtest::StoreBench* Aging::bench_ = nullptr;

// After cycle 900 the run rests five minutes before it goes on.
TEST_F(Aging, HeadPinchRunRestsFiveMinutesAfterEvery900Cycles) {
  Run([] {
    SettingByNumber(kSettingHeadPinchTest)->Set(899);
    SettingByNumber(kSettingHeadPinchTarget)->Set(901);
  });
  LineLog log;
  // Clear leaves each editor as it is; Enter starts the run.
  fwtest::PressKeys({kRawClear, kRawClear, kRawEnter}, 300 * kMilli);
  // The last key ends the "Ok:" screen.
  vcpu::TheCpu().ScheduleIn(400 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
  Run([] { EXPECT_EQ(AgingHeadPinch(3), 0); });
  const vcpu::Nanos rest = log.First("Wt:000900/000901");
  ASSERT_NE(rest, LineLog::kNever);
  const vcpu::Nanos go = log.First("Go:000900/000901", rest);
  ASSERT_NE(go, LineLog::kNever);
  EXPECT_NEAR(mechtest::Ms(go - rest), 300000.0, 200.0);
  EXPECT_TRUE(log.Showed("Ok:000901/000901"));
  EXPECT_EQ(SettingValue(kSettingHeadPinchTest), 901);
}

TEST_F(Aging, ClearCancelsBeforeTheStartAndFailsTheRunner) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;  // 300 ms apart
    const char* line;
  };
  const Case cases[] = {
      {"Clear at Press Enter Key", {kRawClear, kRawClear, kRawClear}, "Test Cancel     "},
      {"Clear in the run", {kRawClear, kRawClear, kRawEnter, 0, 0, 0, 0, 0, kRawClear}, "Ng:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run([] {
      SettingByNumber(kSettingHeadPinchTest)->Set(0);
      SettingByNumber(kSettingHeadPinchTarget)->Set(900);
    });
    LineLog log;
    vcpu::Nanos at = 0;
    for (uint32_t key : c.keys) {
      at += 300 * kMilli;
      if (key != 0) vcpu::TheCpu().ScheduleIn(at, [key] { g_cKeyMng.SetRawKey(key); });
    }
    vcpu::TheCpu().ScheduleIn(60 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
    Run([] { EXPECT_EQ(AgingHeadPinch(3), -1); });
    EXPECT_TRUE(log.Showed(c.line)) << c.line;
    EXPECT_FALSE(log.Showed("Ok:"));
  }
}

// The cam stopped as it leaves Pos4 the second time: the fifth move fails
// and is named.
TEST_F(Aging, AFailingMoveOfTheHeadPinchCycleIsNamed) {
  int departures = 0;
  bool at_pos4 = false;
  vcpu::EventId event;
  std::function<void()> watch = [&] {
    const bool now = mech().Position(Mechanics::Part::kCam) > Mechanics::kCamPos4;
    if (!now && at_pos4 && ++departures == 2) mech().Block(Mechanics::Part::kCam, true);
    at_pos4 = now;
    event = vcpu::TheCpu().ScheduleIn(
        2 * kMilli, [&] { watch(); }, true);
  };
  watch();
  LineLog log;
  vcpu::TheCpu().ScheduleIn(60 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
  Run([] { EXPECT_EQ(HeadPinchCycle(3), -1); });
  vcpu::TheCpu().Cancel(event);
  mech().Block(Mechanics::Part::kCam, false);
  EXPECT_EQ(departures, 2);
  EXPECT_TRUE(log.Showed("Err5:Pos4->Pos3 ") || PanelLine() == "Err5:Pos4->Pos3 ") << PanelLine();
  // The failed move holds the head/pinch until the power is cycled.
  ASSERT_TRUE(bench_->Reboot());
  Prepare();
}

// The time over "TargetSlit:" slits is what the encoder's rate gives; a
// motor that turns no slit is given up after 3 s.
TEST_F(Aging, RibbonMotorTestTimesTheTargetSlits) {
  board().TakeOutRibbon();  // the supply shaft turns freely
  board().dc_motors().SetSpeed(Ribbon::kSupplyMotor, 2000.0);
  struct Case {
    bool stalled;
    int32_t result;
    const char* line;
  };
  for (const Case& c : {Case{true, -1, "Test Cancel     "}, Case{false, 0, "Time  004500[ms]"}}) {
    SCOPED_TRACE(c.stalled);
    board().dc_motors().Block(Ribbon::kSupplyMotor, c.stalled);
    LineLog log;
    fwtest::PressKeys({kRawClear, kRawClear}, 300 * kMilli);  // duty 50 %, 100 slits ahead
    vcpu::TheCpu().ScheduleIn(30 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
    Run([&] { EXPECT_EQ(RibbonMotorTestSrc(1), c.result); });
    // 4500 slits at 1000 a second.
    EXPECT_TRUE(log.Showed(c.line) || PanelLine() == c.line) << c.line;
    EXPECT_EQ(board().dc_motors().drive(Ribbon::kSupplyMotor), board::DcMotors::Drive::kOff);
  }
}

// Each cycle feeds "CutLen[Line]:" lines past the cut line and cuts them
// off, twice; the count goes on to the target.
TEST_F(Aging, FeedCutRunCutsTwoPiecesOfTheSetLengthACycle) {
  Run([] {
    SettingByNumber(kSettingFeedCutTest)->Set(0);
    SettingByNumber(kSettingFeedCutTarget)->Set(2);
    SettingByNumber(kSettingCutLength)->Set(120);
  });
  EnterOn("Ok:000002/000002");
  // Clear leaves each editor as it is; Enter starts the run.
  fwtest::PressKeys({kRawClear, kRawClear, kRawEnter}, 300 * kMilli);
  mechtest::CutLengths cuts(paper());
  Run([] { EXPECT_EQ(AgingFeedCut(3), 0); });
  const std::vector<double>& lengths = cuts.lengths();
  ASSERT_GE(lengths.size(), 4u);
  // The first piece begins where the load left the edge, found by the
  // print-position sensor; the others at the cut line.
  const size_t first = lengths.size() - 4;
  EXPECT_NEAR(lengths[first], 120.0, 6.0);
  for (size_t i = first + 1; i < lengths.size(); ++i) EXPECT_NEAR(lengths[i], 120.0, 1.0) << i;
  EXPECT_EQ(SettingValue(kSettingFeedCutTest), 2);
  Run([] { SettingByNumber(kSettingCutLength)->Set(48); });
}

// A start-up that fails ends the run before its first cycle; a cycle that
// fails names its step, and the run ends with "Ng:".
TEST_F(Aging, FeedCutRunNamesWhatFailed) {
  struct Case {
    const char* what;
    std::function<void(Aging&)> inject;
    const char* failure;
    bool in_run;
  };
  const Case cases[] = {
      {"no paper", [](Aging& t) { t.board().TakeOutPaper(); }, "Loading Error", false},
      {"cutter stuck away from home",
       [](Aging& t) {
         t.mech().SetPosition(Mechanics::Part::kCutter, Mechanics::kCutterTravel / 2);
         t.mech().Block(Mechanics::Part::kCutter, true);
       },
       "Initial Error", false},
      {"cutter blocked in the first cycle",
       [](Aging& t) {
         t.operator_->On(
             "Go:000000/000001", [&t] { t.mech().Block(Mechanics::Part::kCutter, true); }, 0);
       },
       "Err2:Cut", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run([] {
      SettingByNumber(kSettingFeedCutTest)->Set(0);
      SettingByNumber(kSettingFeedCutTarget)->Set(1);
    });
    c.inject(*this);
    EnterOn(c.failure);
    EnterOn("Ng:000000/000001");
    LineLog log;
    fwtest::PressKeys({kRawClear, kRawClear, kRawEnter}, 300 * kMilli);
    Run([] { EXPECT_EQ(AgingFeedCut(3), -1); });
    EXPECT_TRUE(log.Showed(c.failure)) << c.failure;
    EXPECT_EQ(log.Showed("Ng:"), c.in_run);
    EXPECT_FALSE(log.Showed("Ok:"));
    EXPECT_EQ(SettingValue(kSettingFeedCutTest), 0);
    // A cutter that failed to move is given up until the power is cycled.
    ASSERT_TRUE(bench_->Reboot());
    Prepare();
    ResetWorld();
  }
}

// One simulated print: four passes back over the print length L, the first
// three fed forward again, then the feed-out of 1577 lines, word 10 of the
// 6-inch record and L - 1297 lines.
TEST_F(Aging, PrintSimulationMovesThePaperAsAPrintDoes) {
  double length = 0, word10 = 0;
  Run([&] {
    const uint32_t* w = BaseRecordOf(kWidthMode6Inch)->aulWords;
    length = w[1] + w[10] + w[53] + 268.0;
    word10 = w[10];
  });
  FeedRuns feeds(paper());
  Run([] { EXPECT_EQ(PrintSimCycle(3), 0); });
  const std::vector<double> expected = {-length, length,  -length, length, -length,
                                        length,  -length, 1577,    word10, length - 1297};
  const std::vector<double> runs = feeds.runs();
  ASSERT_EQ(runs.size(), expected.size()) << testing::PrintToString(runs);
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_NEAR(runs[i], expected[i], 1.0) << i;
}

// The run counts its prints on line 1; the cover opened in the second
// print stops the paper and fails the run.
TEST_F(Aging, PrintSimulationStopsWhenTheCoverOpens) {
  operator_->On(
      "PrintingSim    1", [] { mech().OpenCover(); }, 2 * kSecond);
  LineLog log;
  Run([] { EXPECT_EQ(AgingPrintSimulation(), -1); });
  EXPECT_TRUE(log.Showed("PrintingSim    0"));
  EXPECT_EQ(PanelLine(), "PrintingSim    1");
  const double edge = paper().LeadingEdge();
  Run([] { SeqWaitMs(500, 0); });
  EXPECT_EQ(paper().LeadingEdge(), edge) << "the feed stopped";
  EXPECT_TRUE(fwtest::ErrorSet(kErrorFrontLockInSequence));
}

// The take-up motor winds the ribbon off the supply spool, whose encoder
// the test counts: the time shown is what the supply shaft took for
// "TargetSlit:" slits after "UnlookSlit:" slits. No slit for 3 s (no
// ribbon, a stalled motor) or Clear cancels it.
TEST_F(Aging, TakeUpMotorTestTimesTheSupplySlits) {
  struct Case {
    const char* what;
    std::function<void(Aging&)> inject;
    int32_t result;
  };
  const Case cases[] = {
      {"ribbon in", [](Aging&) {}, 0},
      {"no ribbon", [](Aging& t) { t.board().TakeOutRibbon(); }, -1},
      {"take-up stalled", [](Aging& t) { t.board().ribbon().Seize(board::Ribbon::Spool::kTakeUp); }, -1},
      // 2 s into the measurement.
      {"Clear in the run",
       [](Aging&) { vcpu::TheCpu().ScheduleIn(4 * kSecond, [] { g_cKeyMng.SetRawKey(kRawClear); }); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.inject(*this);
    // The supply shaft's travel as it went.
    std::vector<std::pair<vcpu::Nanos, double>> travel;
    board().dc_motors().OnMove(Ribbon::kSupplyMotor, [&travel](double from, double to) {
      const double before = travel.empty() ? 0.0 : travel.back().second;
      travel.emplace_back(vcpu::TheCpu().Now(), before + std::fabs(to - from));
    });
    LineLog log;
    fwtest::PressKeys({kRawClear, kRawClear}, 300 * kMilli);  // duty 50 %, 100 slits ahead
    if (c.result == 0) vcpu::TheCpu().ScheduleIn(60 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
    Run([&c] { EXPECT_EQ(RibbonMotorTestDst(1), c.result); });
    board().dc_motors().OnMove(Ribbon::kSupplyMotor, nullptr);
    for (int motor : {Ribbon::kTakeUpMotor, Ribbon::kSupplyMotor}) {
      EXPECT_EQ(board().dc_motors().drive(motor), board::DcMotors::Drive::kOff) << motor;
    }
    if (c.result != 0) {
      EXPECT_EQ(PanelLine(), "Test Cancel     ");
      EXPECT_FALSE(log.Showed("Test End="));
    } else {
      auto passed = [&travel](double slits) {
        for (const auto& [at, total] : travel) {
          if (total >= slits) return at;
        }
        return LineLog::kNever;
      };
      const vcpu::Nanos from = passed(100), to = passed(4600);
      ASSERT_NE(to, LineLog::kNever);
      const std::string line = PanelLine();
      ASSERT_EQ(line.substr(0, 6), "Time  ") << line;
      EXPECT_NEAR(std::stoi(line.substr(6, 6)), mechtest::Ms(to - from), 10.0) << line;
    }
    ResetWorld();
  }
}

}  // namespace

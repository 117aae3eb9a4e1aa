// The print road's sequences on the simulated printer: pages received into
// the banks, the print action that prepares the first and the host print
// job that prints them plane by plane, cuts, slits or finishes them and
// ends the job; the shared ribbon panel, the counters, injected faults and
// the slitting print's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/core/counter.h"
#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slitter_sequences.h"
#include "firmware/print/print_action.h"
#include "firmware/sequence/print_sequences.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/print/print_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using namespace printtest;
using board::Mechanics;
using fwtest::CounterValue;
using fwtest::ErrorSet;

constexpr uint32_t kErrorFrontLock = kModel5310 ? 0x8301 : 0x8F01;

// Samples the printer status code every 50 us of virtual time and keeps
// each change; a hook may act when a code first shows.
class StatusRecorder {
 public:
  explicit StatusRecorder(vcpu::Cpu& cpu) : cpu_(cpu) {}
  ~StatusRecorder() { Stop(); }
  void Start(uint32_t trigger = 0xFFFFFFFF, std::function<void()> hook = nullptr) {
    codes_.clear();
    trigger_ = trigger;
    hook_ = std::move(hook);
    running_ = true;
    Sample();
  }
  void Stop() {
    running_ = false;
    cpu_.Cancel(event_);
  }
  const std::vector<uint32_t>& Codes() const { return codes_; }

 private:
  void Sample() {
    if (!running_) return;
    const uint32_t code = GetStatusItem(kStatusItemPrinterStatus);
    if (codes_.empty() || codes_.back() != code) {
      codes_.push_back(code);
      if (code == trigger_ && hook_) hook_();
    }
    event_ = cpu_.ScheduleIn(
        50 * vcpu::kMicro, [this] { Sample(); }, true);
  }
  vcpu::Cpu& cpu_;
  vcpu::EventId event_;
  bool running_ = false;
  uint32_t trigger_ = 0xFFFFFFFF;
  std::function<void()> hook_;
  std::vector<uint32_t> codes_;
};

// Every print set's line time and feed ramps (TABLE words 0-4: the line
// time, the start line times up and down, the up and down times).
void SetPrintSets(const std::array<uint32_t, 5>& words) {
  for (uint32_t set = 0; set < 24; ++set) {
    uint32_t item0 = 0;
    ASSERT_EQ(GetTableItemAddress(set, 0, &item0), 0);
    const uint32_t base = item0 - kTableSetWords * 4;
    for (uint32_t i = 0; i < 5; ++i) BspWrite32(base + 4 * i, words[i]);
  }
}

// In place of the test table's pattern: a line each millisecond, ramps from
// three times that over 50 ms.
void SetPrintSpeeds() {
  constexpr uint32_t kLineMicros = 1000;
  SetPrintSets({kLineMicros, 3 * kLineMicros, 3 * kLineMicros, 50, 50});
}

struct Counts {
  uint32_t total, cut, head_inches, roll_units, roll_inches, occur, skipped;
};
Counts ReadCounts() {
  return {CounterValue(kCounterTotal),  CounterValue(kCounterCut),     CounterValue(kCounterHeadInches),
          CounterValue(kCounter6x8),    CounterValue(kCounter6x8 + 1), CounterValue(kCounterOccur),
          CounterValue(kCounterSkipped)};
}

// A page as the host sends it, its header allowing a shared panel or not
// (byte 22): the Print Command's class.
uint8_t SendSheet(const Job& job, uint8_t keep_panel) {
  SetupRequest setup;
  setup.height = job.height;
  if (RunSetup(setup).ucResult != 0) return RunSetup(setup).ucResult;
  const uint8_t result = RunPrintCommand(job);
  if (result != 0) return result;
  WritePage(job, job.printId)->ucKeepPanel = keep_panel;
  HandOver();
  return 0;
}

// The printer as the start-up's mechanism initialise and a ribbon set-up
// leave it; one board for the program.
class PrintRoadJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench_ = std::make_unique<fwtest::StoreBench>(fwtest::PaperSetOptions());
    ASSERT_TRUE(bench_->Run([] {
      headtest::StartDrivers();
      mechtest::PrepareMechanics();
      for (uint32_t input = 1; input <= (kModel5310 ? 4u : 5u); ++input) BspIrqEnable(input);
      g_cImageProcParam.Initialize(kSerial);
      InitHostMailboxes();
      InitHostChannel();
      BuildFeedRampTables();
      SetPrintSpeeds();
#if !MODEL_5310
      g_StpSlitter.ResetDriver();
#endif
    }));
  }
  static void TearDownTestSuite() { bench_.reset(); }

  // Each job starts with the paper at the cut line, the ribbon on a Y
  // panel, no error and the queues empty.
  void SetUp() override {
    board().InsertRibbon(board::BuildRibbon(board::RibbonOrder{board::RibbonMedia::k6x8, 500}));
    paper().SetLeadingEdge(Mechanics::kCutLine);
    paper().SetPieces({});
    board().mechanics().CloseCover();
    for (auto sensor : {Mechanics::Sensor::kPrintPosi, Mechanics::Sensor::kSlitterIn, Mechanics::Sensor::kSlitterOut}) {
      board().mechanics().SetFault(sensor, Mechanics::Fault::kNone);
    }
    board().head_fpga().RecordBurntLines();
    Run([] {
      FwConstruct(g_cErrorStatus);
      ASSERT_EQ(SeqMoveHProll(0, 0), 0);
#if !MODEL_5310
      ASSERT_EQ(SeqSlittersToHome(kSeqAbortDefault), 0);
#endif
      EmptyQueues();
      SettingByNumber(kSettingWaitCombo)->Set(0);  // a page does not wait for a partner
      LoadRibbon(kWidthMode6Inch);
      g_cRibbonDrive.Stop(0, 1);
      g_cRibbonDrive.SetWindParams(0, 0);
      g_cRollModel6x8.SetRemaining(g_cRollModel6x8.SetsForPrints(500));
      g_cRollModel6x8.SelectForwardMarks();
      g_cRollModel6x8.SetPanelIndex(kPanelY);
      g_RibEncSrc.Start();
      g_RibEncSrc.Clear();
      ASSERT_EQ(SeqRibbonMarkSearch(65, kSeqAbortDefault, 1, 1, 0), 0);
      SetStatusItem(kStatusItemPrinterStatus, 0, 0);
    });
  }

  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job, 3600 * vcpu::kSecond)); }
  static board::Board& board() { return bench_->board(); }
  static board::PaperPath& paper() { return board().paper_path(); }

  // The print action, then the host job while it is open.
  static void PrintJobOf(const std::vector<uint16_t>& heights, int32_t* started, int32_t* printed,
                         uint8_t keep_panel = 1) {
    uint8_t id = 1;
    for (uint16_t height : heights) {
      Job job;
      job.printId = id++;
      job.height = height;
      ASSERT_EQ(SendSheet(job, keep_panel), 0);
    }
    *started = ActionPrint();
    *printed = *started == 0 ? ActionHostPrintJob() : -2;
  }

  static std::unique_ptr<fwtest::StoreBench> bench_;
};

std::unique_ptr<fwtest::StoreBench> PrintRoadJob::bench_;

// The error codes set, for a failure's message.
std::string SetErrors() {
  std::string text;
  char code[8];
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (!ErrorSet(c)) continue;
    std::snprintf(code, sizeof code, "%04X ", c);
    text += code;
  }
  return text;
}

bool CodesInOrder(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& expected) {
  auto at = codes.begin();
  for (uint32_t code : expected) {
    at = std::find(at, codes.end(), code);
    if (at == codes.end()) return false;
  }
  return true;
}

// A first 6x4 on a fresh panel keeps the panel's rest for the next print;
// the second completes it, cut once more 4 mm on, and books the panel.
TEST_F(PrintRoadJob, TwoPagesShareOnePanel) {
  StatusRecorder recorder(board().cpu());
  Run([&] {
    const Counts before = ReadCounts();
    int32_t started = 0, printed = 0;
    recorder.Start();
    PrintJobOf({1240}, &started, &printed);
    recorder.Stop();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(printed, 0) << SetErrors();
    const std::vector<uint32_t> codes = {0x61, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C};
    EXPECT_TRUE(CodesInOrder(recorder.Codes(), codes)) << ::testing::PrintToString(recorder.Codes());
    const Counts first = ReadCounts();
    EXPECT_EQ(first.total, before.total + 1);
    EXPECT_EQ(first.head_inches, before.head_inches + 4);
    EXPECT_EQ(first.roll_units, before.roll_units + 1);
    EXPECT_EQ(first.roll_inches, before.roll_inches + 4);
    EXPECT_EQ(first.cut, before.cut + 2);  // the lead, then the sheet's end
    EXPECT_EQ(SettingValue(kSettingPrePrintedLines), 1240);
    EXPECT_EQ(first.occur, before.occur + 1);
    EXPECT_EQ(first.skipped, before.skipped);
    EXPECT_EQ(g_ulJobOpen, 0u);

    PrintJobOf({1240}, &started, &printed);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(printed, 0) << SetErrors();
    const Counts second = ReadCounts();
    EXPECT_EQ(second.total, first.total + 1);
    EXPECT_EQ(second.cut, first.cut + 3);  // one chad cut with "ChadCountToCut:" 2
    EXPECT_EQ(SettingValue(kSettingPrePrintedLines), 0);
    EXPECT_EQ(second.occur, first.occur);
    EXPECT_EQ(second.skipped, first.skipped);
  });
  EXPECT_EQ(board().head_fpga().PlaneRuns().size(), 8u);
  EXPECT_EQ(board().head_fpga().Underruns(), 0u);
}

// A 6x8 fills its panel: two print units, eight inches, nothing kept.
TEST_F(PrintRoadJob, LongPageNeverKeepsItsPanel) {
  Run([&] {
    const Counts before = ReadCounts();
    int32_t started = 0, printed = 0;
    PrintJobOf({2434}, &started, &printed);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(printed, 0) << SetErrors();
    const Counts after = ReadCounts();
    EXPECT_EQ(after.total, before.total + 2);
    EXPECT_EQ(after.head_inches, before.head_inches + 8);
    EXPECT_EQ(after.roll_units, before.roll_units + 2);
    EXPECT_EQ(SettingValue(kSettingPrePrintedLines), 0);
    EXPECT_EQ(after.occur, before.occur);
  });
}

// A page whose header forbids sharing books its panel and counts the skip.
TEST_F(PrintRoadJob, HeaderForbidsSharingThePanel) {
  Run([&] {
    const Counts before = ReadCounts();
    int32_t started = 0, printed = 0;
    PrintJobOf({1240}, &started, &printed, 0);
    ASSERT_EQ(printed, 0) << SetErrors();
    EXPECT_EQ(SettingValue(kSettingPrePrintedLines), 0);
    EXPECT_EQ(ReadCounts().skipped, before.skipped + 1);
    EXPECT_EQ(ReadCounts().occur, before.occur);
  });
}

// "ChadCountToCut:" 1: the print that completes a shared panel is cut once.
TEST_F(PrintRoadJob, ChadCountOfOneMakesNoChadCut) {
  Run([&] {
    SettingByNumber(kSettingChadCount)->Set(1);
    const Counts before = ReadCounts();
    int32_t started = 0, printed = 0;
    PrintJobOf({1240}, &started, &printed);
    ASSERT_EQ(printed, 0) << SetErrors();
    PrintJobOf({1240}, &started, &printed);
    ASSERT_EQ(printed, 0) << SetErrors();
    EXPECT_EQ(ReadCounts().cut, before.cut + 4);
    SettingByNumber(kSettingChadCount)->Set(2);
  });
}

// Faults injected into the world end the job with their codes; the pages
// are released and the job closed.
TEST_F(PrintRoadJob, InjectedFaultsEndTheJobWithTheirCodes) {
  using Sensor = Mechanics::Sensor;
  using Fault = Mechanics::Fault;
  struct Case {
    const char* what;
    Sensor sensor;
    Fault fault;
    uint32_t code;
  };
  const Case cases[] = {
    {"no paper seen while printing", Sensor::kPrintPosi, Fault::kStuckOff, 0x5800},
    {"paper still seen after a plane", Sensor::kPrintPosi, Fault::kStuckOn, 0x5820},
#if !MODEL_5310
    // A 6x8's planes start beyond the slitter sensors: the returns find them.
    {"no paper at the slitter entry on a return", Sensor::kSlitterIn, Fault::kStuckOff, 0x5880},
    {"no paper at the slitter exit on a return", Sensor::kSlitterOut, Fault::kStuckOff, 0x58C0},
    {"paper at the slitter entry after its window", Sensor::kSlitterIn, Fault::kStuckOn, 0x5B40},
    {"paper left at the slitter exit", Sensor::kSlitterOut, Fault::kStuckOn, 0x5B60},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Run([&] {
      Job job;
      job.height = 2434;
      ASSERT_EQ(SendPage(job), 0);
      ASSERT_EQ(ActionPrint(), 0);
    });
    board().mechanics().SetFault(c.sensor, c.fault);
    Run([&] {
      ActionHostPrintJob();
      EXPECT_TRUE(ErrorSet(c.code)) << SetErrors();
      EXPECT_EQ(g_pCurPrintDataMng->GetReceivedPageCount(), 0u);
      EXPECT_EQ(SettingValue(kSettingPrePrintedLines), 0);
    });
    board().mechanics().SetFault(c.sensor, Fault::kNone);
  }
}

// An up ramp that the print sets refuse (its start line time shorter than
// the line time): the page is not set up, so nothing moves or prints on a
// ramp half rebuilt; the job ends without a fault of the mechanisms, and the
// page is released.
TEST_F(PrintRoadJob, RefusedRampEndsTheJobBeforeItPrints) {
  const size_t console = fwtest::ConsoleText(board()).size();
  Run([&] {
    SetPrintSets({1000, 500, 3000, 50, 50});
    int32_t started = 0, printed = 0;
    PrintJobOf({1240}, &started, &printed);
    SetPrintSpeeds();
    EXPECT_NE(printed, 0);
    EXPECT_EQ(SetErrors(), "");
    EXPECT_EQ(g_pCurPrintDataMng->GetReceivedPageCount(), 0u);
  });
  EXPECT_TRUE(board().head_fpga().PlaneRuns().empty());
  EXPECT_NE(fwtest::ConsoleText(board()).find("[Ramp] kept: ", console), std::string::npos);
}

// The logs of the prints carry the job's print count and the stepper's
// running seconds: each page's print-log record its number in the job and
// the seconds of the pages so far, which "StpmOn[sec]" keeps; an error in
// the next job's first page records both as they stand.
TEST_F(PrintRoadJob, LogsCarryTheJobsPrintCountAndTheStepperSeconds) {
  const auto slot = [](uint32_t n) { return *board::BusPtr<SPrintLogRecord>(kPrintLogArea + n * 512); };
  const auto seconds = [](const SPrintLogRecord& r) { return r.sStatus.aucZero[0] | r.sStatus.aucZero[1] << 8; };
  Run([&] {
    g_cErrorLog.Init();
    g_cLogMng.Clear();
    const int32_t before = g_lStpmOnSec;
    int32_t started = 0, printed = 0;
    PrintJobOf({1240, 1240}, &started, &printed, 0);
    ASSERT_EQ(printed, 0) << SetErrors();
    const SPrintLogRecord first = slot(0);
    const SPrintLogRecord second = slot(1);
    EXPECT_EQ(int{first.sStatus.usJobPrints}, 1);
    EXPECT_EQ(int{second.sStatus.usJobPrints}, 2);
    EXPECT_GT(seconds(first), before);
    EXPECT_GT(seconds(second), seconds(first));
    EXPECT_EQ(seconds(second), g_lStpmOnSec);
    EXPECT_EQ(SettingValue(kSettingStepperOnSeconds), g_lStpmOnSec);
    for (const SPrintLogRecord* record : {&first, &second}) {
      EXPECT_EQ(std::vector<uint8_t>(record->sPaper.aucBytes, record->sPaper.aucBytes + 4),
                (std::vector<uint8_t>{59, 100, 59, 100}));
    }
    Job job;
    job.height = 1240;
    ASSERT_EQ(SendPage(job), 0);
    ASSERT_EQ(ActionPrint(), 0);
  });
  board().mechanics().SetFault(Mechanics::Sensor::kPrintPosi, Mechanics::Fault::kStuckOff);
  Run([&] {
    EXPECT_NE(ActionHostPrintJob(), 0);
    uint32_t address = 0;
    ASSERT_EQ(g_cErrorLog.GetRecord(0, &address), 0);
    const SErrorRecord error = *board::BusPtr<SErrorRecord>(address);
    EXPECT_EQ(error.aucStatus[0] << 8 | error.aucStatus[1], 0x0530);  // no paper seen while printing
    EXPECT_EQ(int{error.usJobPrints}, 1);
    EXPECT_EQ(int32_t{error.usStepperOnSeconds}, g_lStpmOnSec);
    EXPECT_EQ(int{error.ucPrintCondB}, 100);
  });
}

// The cover opened while a plane prints: the front-lock code, the head
// home, the pages released; the shared panel is given up.
TEST_F(PrintRoadJob, CoverOpenedMidPlane) {
  StatusRecorder recorder(board().cpu());
  Run([&] {
    int32_t started = 0, printed = 0;
    PrintJobOf({1240}, &started, &printed);  // keeps its panel
    ASSERT_EQ(printed, 0) << SetErrors();
    ASSERT_EQ(SettingValue(kSettingPrePrintedLines), 1240);
    Job job;
    job.height = 1240;
    ASSERT_EQ(SendPage(job), 0);
    ASSERT_EQ(ActionPrint(), 0);
    recorder.Start(0x65, [] { board().mechanics().OpenCover(); });
    EXPECT_NE(ActionHostPrintJob(), 0);
    recorder.Stop();
    EXPECT_TRUE(ErrorSet(kErrorFrontLock));
    EXPECT_EQ(SettingValue(kSettingPrePrintedLines), 0);
    EXPECT_EQ(g_pCurPrintDataMng->GetReceivedPageCount(), 0u);
  });
  EXPECT_LT(board().mechanics().Position(Mechanics::Part::kCam), 60.0);  // home
}

}  // namespace

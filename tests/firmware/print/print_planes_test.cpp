// A page's planes on the print job controller and the line printer, with
// the head model burning what they send: the test moves the feed stepper
// (its pulses drive the controller and the front of each plane, the head's
// line requests the image lines) and reads back what the head burnt.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "firmware/core/print_size_table.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/hostif/print_data_combo.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/model5360/slitter.h"
#include "firmware/print/line_print.h"
#include "firmware/print/print_job_ctrl.h"
#include "platform/board/board.h"
#include "tests/firmware/print/print_bench.h"

namespace {

using namespace printtest;

constexpr uint32_t kFpga = 0x64000000;
constexpr int kHeadOutputPin = 5;     // GP0[5]
constexpr uint32_t kFeedTickPin = 4;  // GP0[4]

board::HeadFpga& Head() { return PrintBench::bench().board().head_fpga(); }

// Runs or stops the paper-feed stepper; a pulse each `us` microseconds.
void Feed(bool run, uint32_t us = 100) {
  board::RegWrite16(kFpga + 0x60, 0x29);
  board::RegWrite16(kFpga + 0x64, static_cast<uint16_t>(30 * us));
  board::RegWrite16(kFpga + 0x66, 0);
  board::RegWrite16(kFpga + 0x62, run ? 1 : 2);
  board::RegWrite16(kFpga + 0x62, 0);
}

constexpr uint32_t kLineMicros = 500;

// Every set's line time (TABLE word 0, microseconds) in the table mirror.
void SetLineTimes() {
  for (uint32_t set = 0; set < 24; ++set) {
    uint32_t item0 = 0;
    ASSERT_EQ(GetTableItemAddress(set, 0, &item0), 0);
    BspWrite32(item0 - kTableSetWords * 4, kLineMicros);
    uint32_t word0 = 0;
    GetTableWord(set, 0, &word0);
    ASSERT_EQ(word0, kLineMicros);
  }
}

// The feed's pulse period at the print speed: a line of paper (2.5636
// pulses) each line time of the head.
constexpr uint32_t kPulseMicros = kLineMicros * 10000 / 25636;

uint32_t JobState() {
  uint32_t state = 0;
  g_cPrintJobCtrl.GetState(&state);
  return state;
}

// Sets a plane up and moves the paper until the controller has counted it.
void RunPlane(uint32_t plane) {
  ASSERT_EQ(g_cPrintJobCtrl.SetupPlane(plane), 0);
  Feed(true, kPulseMicros);
  for (int ms = 0; JobState() != kJobPlaneDone && ms < 60000; ++ms) dly_tsk(1);
  Feed(false);
  dly_tsk(5);
  ASSERT_EQ(JobState(), kJobPlaneDone) << plane;
}

class PrintPlanes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrintBench::Start(); }
  static void TearDownTestSuite() { PrintBench::Stop(); }
  static void Run(const std::function<void()>& job) {
    ASSERT_TRUE(PrintBench::Run([&] {
      BspIrqEnable(1);  // GP0[2]: the head's line requests
      BspIrqEnable(3);  // GP0[4]: feed pulses
      Head().RecordBurntLines();
      SetLineTimes();
      job();
    }));
  }
};

uint32_t PlaneSet(uint32_t plane) {
  uint32_t sets[kIppPlanes] = {};
  SelectJobTableItems(sets, g_sPrintPageRecords[g_pCurPrintDataMng->GetHeadPage(0)]);
  return sets[plane];
}

std::vector<uint16_t> PageLine(uint32_t seed, uint32_t plane, uint32_t line, uint32_t width = kWidth) {
  std::vector<uint16_t> words(width);
  for (uint32_t x = 0; x < width; ++x) words[x] = Dot(seed, plane, line, x);
  return words;
}

// Colour planes burn the page's lines and the extra lines from line 0;
// the overcoat starts 6 lines in and burns 12 lines fewer.
TEST_F(PrintPlanes, BurntLinesAreThePageBitForBit) {
  Run([] {
    Job job;
    job.height = 200;
    ASSERT_EQ(SendPage(job, kExtendLinesOn, 7), 0);
    ASSERT_EQ(g_cPrintJobCtrl.StartPage(), 0);
    for (uint32_t plane = 0; plane < kIppPlanes; ++plane) RunPlane(plane);
    const auto& runs = Head().PlaneRuns();
    ASSERT_EQ(runs.size(), 4u);
    const auto& burnt = Head().BurntLines();
    for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
      const auto& run = runs[plane];
      EXPECT_EQ(run.plane, plane);
      EXPECT_EQ(run.width, kWidth);
      EXPECT_EQ(run.side_offset, 38);
      EXPECT_EQ(run.underruns, 0u);
      const uint32_t first = plane == 3 ? 6 : 0;
      const uint32_t lines = plane == 3 ? 200 - 12 : 200 + 12;
      ASSERT_EQ(run.lines.size(), lines) << plane;
      for (uint32_t i = 0; i < lines; ++i) {
        const auto& words = burnt[run.lines[i]].words;
        ASSERT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + kWidth), PageLine(7, plane, first + i))
            << "plane " << plane << " line " << i;
      }
      uint32_t item0 = 0;
      GetTableItemAddress(PlaneSet(plane), 0, &item0);
      const uint16_t* table = static_cast<const uint16_t*>(board::BusToHost(item0, 960));
      EXPECT_TRUE(std::equal(run.table480.begin(), run.table480.end(), table)) << plane;
    }
    EXPECT_EQ(Head().Underruns(), 0u);
    // The plane end stopped the head.
    EXPECT_EQ(Head().Register(0x36) & 1, 0);
    EXPECT_FALSE(PrintBench::bench().board().gpio().Level(kHeadOutputPin));
  });
}

// Front, image and rear lines of a plane, counted in feed pulses.
TEST_F(PrintPlanes, PlaneRunsFrontImageAndRearAndEndsOnItsLastPulse) {
  static std::vector<uint32_t> states;
  static bool recording = false;
  PrintBench::bench().board().gpio().OnLevelChange(kFeedTickPin, [](bool level) {
    if (level && recording) states.push_back(JobState());
  });
  Run([] {
    Job job;
    job.height = 2434;
    ASSERT_EQ(SendPage(job), 0);
    ASSERT_EQ(g_cPrintJobCtrl.StartPage(), 0);
    ASSERT_EQ(g_cPrintJobCtrl.SetupPlane(0), 0);
    uint32_t pulses = 0;
    g_cPrintJobCtrl.GetLineCount(&pulses);
    EXPECT_EQ(pulses, LinesToSteps(93 + 2434 + 112));
    recording = true;
    Feed(true, kPulseMicros);
    for (int ms = 0; JobState() != kJobPlaneDone && ms < 120000; ++ms) dly_tsk(1);
    Feed(false);
    dly_tsk(5);
    recording = false;
    // states[k]: the state after k pulses were counted.
    const auto firstOf = [](uint32_t state) {
      return static_cast<uint32_t>(std::find(states.begin(), states.end(), state) - states.begin());
    };
    const uint32_t rear = LinesToSteps(112), image = LinesToSteps(2434);
    EXPECT_EQ(firstOf(kJobImageLines), pulses - (image + rear));
    EXPECT_EQ(firstOf(kJobRearLines), pulses - rear);
    EXPECT_EQ(firstOf(kJobPlaneDone), pulses);
    EXPECT_EQ(Head().PlaneRuns().size(), 1u);
    EXPECT_EQ(Head().PlaneRuns()[0].lines.size(), 2434u);
    EXPECT_EQ(Head().Underruns(), 0u);
  });
  states.clear();
}

TEST_F(PrintPlanes, SideOffsetCentresThePrintOnTheHead) {
  Run([] {
    struct Case {
      uint32_t mode;
      uint16_t width;
      int32_t side;
      uint16_t offset;
    };
    for (const Case& c : {Case{kWidthMode6Inch, 1844, 0, 38}, Case{kWidthMode6Inch, 1844, -38, 0},
                          Case{kWidthMode6Inch, 1844, 20, 58}, Case{kWidthMode5Inch, 1548, 0, 186}}) {
      LoadRibbon(c.mode);
      SettingByNumber(kSettingSide)->Set(c.side);
      Job job;
      job.width = c.width;
      job.height = 100;
      g_pCurPrintDataMng->RetireBankPages();
      ASSERT_EQ(SendPage(job), 0);
      ASSERT_EQ(g_cPrintJobCtrl.StartPage(), 0);
      ASSERT_EQ(g_cPrintJobCtrl.SetupPlane(1), 0);
      EXPECT_EQ(Head().LatchedSideOffset(), c.offset) << c.width << " " << c.side;
      EXPECT_EQ(Head().Register(0x2C), c.width);
      g_cLinePrint.Stop();
      g_pCurPrintDataMng->ReleaseAllPages();
    }
  });
}

// Stop clears the strobe and the head output.
TEST_F(PrintPlanes, StopSwitchesTheHeadOff) {
  Run([] {
    Job job;
    job.height = 100;
    ASSERT_EQ(SendPage(job), 0);
    ASSERT_EQ(g_cPrintJobCtrl.StartPage(), 0);
    ASSERT_EQ(g_cPrintJobCtrl.SetupPlane(0), 0);
    EXPECT_TRUE(PrintBench::bench().board().gpio().Level(kHeadOutputPin));
    g_cHeadFpga.SetReg36Bit0(1);
    g_pCurLinePrint->Stop();
    EXPECT_EQ(Head().Register(0x36) & 1, 0);
    EXPECT_FALSE(PrintBench::bench().board().gpio().Level(kHeadOutputPin));
    EXPECT_EQ(g_cLinePrint.GetPhase(), 1u) << "the program is back at its start";
    EXPECT_EQ(g_cPrintJobCtrl.SetupPlane(4), -1);
  });
}

// 3 copies, 2 images a sheet: the first sheet holds two, the second is cut
// down to one image.
TEST_F(PrintPlanes, LastSheetOfAMultiImagePageIsCutToTheImagesLeft) {
  Run([] {
    SettingByNumber(kSettingWaitCombo)->Set(0);
    Job job;
    job.copies = 3;
    job.height = 1000;
    SetupRequest s;
    s.height = job.height;
    s.copies = job.copies;
    ASSERT_EQ(RunSetup(s).ucResult, 0);
    ASSERT_EQ(RunPrintCommand(job), 0);
    WritePage(job, 1, 1)->ucImages = 2;
    HandOver();
    ASSERT_EQ(g_cPrintDataMng.GetReceivedPageCount(), 1u);

    ASSERT_EQ(g_cPrintJobCtrl.StartPage(), 0);
    uint32_t value = 0;
    g_cPrintJobCtrl.GetCutCount(&value);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(g_pWorkingSizeRecord->aulWords[kSizeWordLength], 1000u);
    g_cPrintJobCtrl.FinishPage();
    EXPECT_EQ(g_sPrintPageRecords[0].m_usCopiesDone, 2);
    EXPECT_EQ(g_sPrintPageRecords[0].m_usCopiesLeft, 1);

    ASSERT_EQ(g_cPrintJobCtrl.StartPage(), 0);
    const uint32_t image = (1000 - 12) / 2;
    EXPECT_EQ(g_pWorkingSizeRecord->aulWords[kSizeWordLength], image);
    EXPECT_EQ(g_pWorkingSizeRecord->aulWords[kSizeWordLength2], image);
    g_cPrintJobCtrl.GetCutCount(&value);
    EXPECT_EQ(value, 2u);
    g_cPrintJobCtrl.GetCutPosition(0, &value);
    EXPECT_EQ(value, 18u);
    g_cPrintJobCtrl.GetCutPosition(1, &value);
    EXPECT_EQ(value, image - 18);
    EXPECT_EQ(g_cPrintJobCtrl.GetCutPosition(36, &value), -1);
    g_cPrintJobCtrl.FinishPage();
    EXPECT_EQ(g_cPrintDataMng.GetReceivedPageCount(), 0u) << "all three copies printed";
    EXPECT_EQ(JobState(), kJobIdle);
    Dispatch(0x801B, {1});
    RunHostRequest();
    EXPECT_EQ(+g_sHostRecords.sPrintIdStatus.usState, kPrintIdStateFinished);
    EXPECT_EQ(+g_sHostRecords.sPrintIdStatus.usPrinted, 3);
  });
}

// Between the images of a combined sheet the colours print blank lines and
// the overcoat its light gap line.
TEST_F(PrintPlanes, CombinedSheetPrintsItsImagesAndTheGapBetween) {
  Run([] {
    for (uint8_t id : {1, 2}) {
      Job job;
      job.printId = id;
      job.height = 300;
      job.optionB = kOptionBCombinedPage;
      ASSERT_EQ(SendPage(job, 0, id), 0);
    }
    ASSERT_EQ(g_sPrintPageRecords[0].m_sCombo.ucImages, 2);
    ASSERT_EQ(g_cPrintJobCtrl.StartPage(), 0);
    for (uint32_t plane = 0; plane < kIppPlanes; ++plane) RunPlane(plane);
    const auto& runs = Head().PlaneRuns();
    ASSERT_EQ(runs.size(), 4u);
    const auto& burnt = Head().BurntLines();
    const auto line = [&](uint32_t plane, uint32_t i) {
      const auto& words = burnt[runs[plane].lines[i]].words;
      return std::vector<uint16_t>(words.begin(), words.begin() + kWidth);
    };
    for (uint32_t plane = 0; plane < 3; ++plane) {
      ASSERT_EQ(runs[plane].lines.size(), 612u);
      EXPECT_EQ(line(plane, 0), PageLine(1, plane, 0));
      EXPECT_EQ(line(plane, 299), PageLine(1, plane, 299));
      for (uint32_t i = 300; i < 312; ++i) EXPECT_EQ(line(plane, i), std::vector<uint16_t>(kWidth, 0)) << i;
      EXPECT_EQ(line(plane, 312), PageLine(2, plane, 0));
      EXPECT_EQ(line(plane, 611), PageLine(2, plane, 299));
    }
    ASSERT_EQ(runs[3].lines.size(), 600u);
    for (uint32_t i = 300; i < 312; ++i) EXPECT_EQ(line(3, i), std::vector<uint16_t>(kWidth, 420)) << i;
    EXPECT_EQ(Head().Underruns(), 0u);
  });
}

// A page the print holds reports "printing", and while a blade stands at
// its slit (model 5360) "slitting".
TEST_F(PrintPlanes, PrintIdStatusOfAHeldPageTellsABladeAtItsSlit) {
  Run([] {
    Job job;
    job.printId = 4;
    ASSERT_EQ(SendPage(job), 0);
    const auto state = [] {
      Dispatch(0x801B, {4});
      RunHostRequest();
      return +g_sHostRecords.sPrintIdStatus.usState;
    };
    EXPECT_EQ(state(), kPrintIdStateQueued);
    g_pCurPrintDataMng->GetHeadPage(1);
    EXPECT_EQ(state(), kPrintIdStatePrinting);
#if !MODEL_5310
    g_cSlitterR.SetState(kSlitterAtSlit);
    EXPECT_EQ(state(), kPrintIdStateSlitting);
    g_cSlitterR.SetState(kSlitterHome);
    EXPECT_EQ(state(), kPrintIdStatePrinting);
#endif
  });
}

}  // namespace

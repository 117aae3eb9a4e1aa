/*
 * Takes a ready page and brings head, ribbon and paper to the point where the first plane can
 * print. ActionPrint claims the page and runs SeqPrintStart, which preheats, tensions the ribbon,
 * feeds and cuts, then places the paper through SeqPaperToPrintPosition. The offset helpers turn
 * the head page's size, panel number and pre-print mode into line positions, which the plane
 * passes use as well. They read the head page record directly, so a page must be at the head of
 * the queue when they are called.
 */
#include "firmware/print/print_action.h"

#include <algorithm>

#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/print/host_print_job.h"
#include "firmware/print/plane_print.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/print/print_job_ctrl.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_precut.h"
#include "firmware/sequence/print_sequences.h"
#include "firmware/sequence/ribbon_setup.h"
#include "firmware/sequence/sequence_actions.h"
#include "firmware/sequence/standby_rewind.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kStatusPrintStart = 0x61;
constexpr uint32_t kProfileFeed = 5;
constexpr uint32_t kPanelGapWindMode = 81;
constexpr uint32_t kGuideMode = 5;
constexpr uint32_t kPreWindWaitMs = 500;
// PanelHasRoom in plane_print.cpp has the same 12 written out; change both together.
constexpr uint32_t kSharedPanelGap = 12;  // lines between two prints on one panel
constexpr int32_t kOffsetBase = 874;
constexpr uint32_t kBackOffLimitLines = 2308;
constexpr uint32_t kEdgeSearchLines = 846;
constexpr uint32_t kTensionMs = 500;

constexpr uint32_t kErrorBackOff = 0x5102;
constexpr uint32_t kErrorEdgeBehind = 0x5122;
constexpr uint32_t kErrorEdgeAhead = 0x5123;
constexpr uint32_t kErrorNoPaperAtStart = 0x5845;
constexpr uint32_t kErrorTension = 0x6108;

uint32_t SizeWord(const SPrintPageRecord& page, uint32_t word) {
  return page.m_pSize != nullptr ? page.m_pSize->aulWords[word] : 0;
}

// The start offset with the two adjustment settings added; the difference from the plain offset is
// what shifts the print on the paper.
int32_t PrintPositionTarget() {
  return CalcPlaneStartOffset(0) + SettingValue(kSettingTop) + SettingValue(kSettingSensorTrim);
}

int32_t WindHalfPanelGap(uint32_t mask) {
  uint32_t counts = 0;
  // Half of the roll model's first mark offset; without a roll model the length is 0.
  const uint32_t half_gap = g_pCurRollModel != nullptr ? g_pCurRollModel->m_aulMarkOffsets[0] >> 1 : 0;
  if (g_cRibbonDrive.LengthToEncoderCounts(half_gap, &counts) != 0) return -1;
  return SeqRibbonDriveLength(kPanelGapWindMode, kRibbonRewind, counts, mask, 1, 0);
}

}  // namespace

FW_RAM uint32_t g_ulPrintStartDone;
FW_RAM uint32_t g_ulPrintStartUs;

// Does not check that the page is ready; callers that cannot be sure test GetHeadPageState first.
SPrintPageRecord& HeadPageRecord() { return g_sPrintPageRecords[g_pCurPrintDataMng->GetHeadPage(0)]; }

int32_t TakeReadyPage(SPrintPageRecord** page) {
  if (g_pCurPrintDataMng->GetHeadPageState() != kHeadPageReady) {
    *page = nullptr;
    return -1;
  }
  *page = &g_sPrintPageRecords[g_pCurPrintDataMng->GetHeadPage(1)];
  return 0;
}

// The sheet is begun only after the page was obtained, so a failed call leaves the queue as it
// was.
int32_t TakePageForSheet(SPrintPageRecord** page) {
  if (TakeReadyPage(page) != 0) return -1;
  g_pCurPrintDataMng->BeginHeadSheet();
  return 0;
}

// Gives 2 when this print fits behind an earlier one on the used panel, 1 when the panel is fresh
// and leaves room for another print, and 0 for everything else, including sheet kinds other than
// 1. With 1200 lines used and a length of 1200, mode 2 needs a bank of at least 2412 lines.
uint32_t GetPrePrintMode() {
  const SPrintPageRecord& page = HeadPageRecord();
  if (PageHeader(page).ucSheetKind != 1 || page.m_pSize == nullptr) return 0;
  const uint32_t used = static_cast<uint32_t>(SettingValue(kSettingPrePrintedLines));
  if (used != 0) {
    return SizeWord(page, kSizeWordMaxBankLength) >= SizeWord(page, kSizeWordLength) + used + kSharedPanelGap ? 2 : 0;
  }
  return PrintSizeHasRoomForNext(*page.m_pSize) ? 1 : 0;
}

// The plane's start in lines relative to the print sensor. A plain sheet with front 20, length
// 1200 and margin 10 gives 1230 - 874 = 356; short sizes give a negative result, which callers
// must allow for.
int32_t CalcPlaneStartOffset(uint32_t plane) {
  const SPrintPageRecord& page = HeadPageRecord();
  const SPageDataHeader& header = PageHeader(page);
  int32_t base = static_cast<int32_t>(SizeWord(page, kSizeWordFrontDummy + (plane <= 3 ? plane : 0)));
  if (!IsPanoramaSheet(page)) {
    base += static_cast<int32_t>(SizeWord(page, kSizeWordLength));
  } else {
    // Panels already printed, less the overlaps between them.
    const bool overcoat = kModel.bPanoramaOvercoatLines && plane == 3;
    const uint16_t* lines = overcoat ? header.ausOvercoatLines : header.ausColourLines;
    const int32_t overlap = overcoat ? header.usOvercoatOverlap : header.usColourOverlap;
    const uint32_t panel = page.m_ucPanel;
    if (panel == 1) {
      base += lines[1] + lines[0] - overlap;
    } else if (panel == 2) {
      // Two joins lie before the third panel's end, so the overlap goes off twice: 2000 + 1900 +
      // 1800 - 2 * 100 = 5500 lines. Any panel number other than 1 or 2 takes the first panel's
      // length alone.
      base += lines[2] + lines[1] + lines[0] - 2 * overlap;
    } else {
      base += lines[0];
    }
  }
  int32_t extra = static_cast<int32_t>(SizeWord(page, kSizeWordMargin + 1));
  if (GetPrePrintMode() == 2) {
    // Room for the chad cuts that finish a shared panel.
    const int32_t chads = std::max(0, SettingValue(kSettingChadCount) - 1);
    extra += static_cast<int32_t>(MmToLines(4.0 * chads));
  }
  return base + extra - kOffsetBase;
}

// How far the paper must overshoot to lie 10 mm past the sensor. If 10 mm is 118 lines, an offset
// of 50 gives 68 and an offset of -30 gives 148; offsets of 118 or more need none.
uint32_t CalcPlaneBackLines(uint32_t plane) {
  const int32_t back = static_cast<int32_t>(MmToLines(10.0)) - CalcPlaneStartOffset(plane);
  return back > 0 ? static_cast<uint32_t>(back) : 0;
}

uint32_t CalcPlaneBackSteps(uint32_t plane) { return LinesToSteps(CalcPlaneBackLines(plane)); }

int32_t ActionPrint() {
  StartFinishingForPrint();
  SPrintPageRecord* page = nullptr;
  int32_t result = 0;
  // The hold test comes first, so a page waiting for a new ribbon is neither taken nor begun; the
  // action then ends with result 0.
  if (!HoldPageForNewRibbon() && TakePageForSheet(&page) == 0) {
    // Set before SeqPrintStart, whose position calculations depend on the panel number.
    page->m_ucPanel = 0;
    g_usJobPrintCount = 0;
    ApplyFinishingCommand(*page);
    SetPrintStatus(kStatusPrintStart);
    g_ulPrintStartUs = g_cUsTimeBase.GetTickUs();
    g_cLogMng.SetTime(0);
    g_cPrintJobCtrl.StartPage();
    result = SeqPrintStart(kSeqAbortDefault);
    if (result != 0) {
      // A failed start stops the machine and drops all queued pages, not just this one.
      StopAllActuators();
      StopAllAndHome();
      g_ulPrintStartDone = 0;
      g_pCurPrintDataMng->ReleaseAllPages();
    }
  }
  // Cleared on every path, also when no page was taken.
  CEventMng::ClearAction(kActionPrint);
  return result;
}

int32_t SeqPrintStart(uint32_t mask) {
  g_FeedPosition.Reset();
  HeadFansOff();
  // Filled by RunPeriodicRealign; nothing here reads it.
  uint32_t ran = 0;
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqHeadPreheatStart(0, mask));
        g_ulPrintStartDone = 1;
        m.Next(200);
        break;
      case 200:
        SetPrintStatus(kStatusPrintStart);
        ShowPanelLine("Printing        ");
        m.SetResult(RetensionAfterStandby(mask));
        m.Next(210);
        break;
      case 210:
        m.SetResult(SeqRibbonPreWind(0, mask));
        m.Next(220);
        break;
      case 220:
        // Modes 1 and 2 have positioned the ribbon in the step before; only mode 0 still needs to
        // reach a panel start.
        if (GetPrePrintMode() == 0) m.SetResult(SeqRibbonWindToPanelStart(mask));
        m.Next(300);
        break;
      case 300:
        m.SetResult(SeqFeedAndCut(0, mask));
        // Zeroed after the feed and cut, so the tensioning and what follows count from here.
        g_RibEncSrc.Clear();
        g_RibEncSrc.Start();
        m.Next(400);
        break;
      case 400:
        m.SetResult(SeqRibbonTension(kTensionMs, kErrorTension, mask));
        m.Next(450);
        break;
      case 450:
        m.SetResult(RunPeriodicRealign(&ran, 1, 1, mask));
        m.Next(500);
        break;
      case 500: {
        const int32_t result = SeqPaperToPrintPosition(mask);
        if (result != 0) {
          // Marks the failed positioning in a stored setting before the error ends the sequence.
          SettingByNumber(kSettingRollbackFlag)->Set(1);
          m.SetResult(result);
        }
        m.Next(kSeqStepEnd);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

// Two parallel step chains, 200 to 220 for mode 1 and 300 to 320 for mode 2, share their first
// cases by adding to the step number. With `wind` at 0, the gap winding and the wait are skipped:
// 200 goes to 220, and 300 to 320.
int32_t SeqRibbonPreWind(uint32_t wind, uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        const uint32_t mode = GetPrePrintMode();
        m.Next(mode == 1 ? 200 : mode == 2 ? 300 : kSeqStepEnd);
        break;
      }
      case 200:
      case 300:
        if (wind == 0) {
          m.Next(m.Step() + 20);
          break;
        }
        m.SetResult(WindHalfPanelGap(mask));
        m.Next(m.Step() + 10);
        break;
      case 210:
      case 310:
        m.SetResult(SeqWaitMs(kPreWindWaitMs, mask));
        m.Next(m.Step() + 10);
        break;
      case 220:
        m.SetResult(SeqRibbonWind2(3, mask));
        m.Next(kSeqStepEnd);
        break;
      case 320:
        m.SetResult(SeqRibbonWind(0, mask));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Finds the paper's front edge and makes the sensor the zero of the feed position, then moves to
// the print start with the ribbon guided. The last approach is backward whenever the start lies
// less than 10 mm past the sensor.
int32_t SeqPaperToPrintPosition(uint32_t mask) {
  const int32_t start = CalcPlaneStartOffset(0);
  const uint32_t past_edge = MmToLines(10.0);
  const int32_t target = PrintPositionTarget();
  uint32_t back = 0;
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        uint32_t level = 0;
        g_AdPrintPosi.GetLevel(&level);
        // Paper already at the sensor hides the edge, so it is first backed off until the sensor
        // is clear.
        if (level == 1) {
          uint32_t runout = 0, fed = 0;
          m.SetResult(SeqFeedRamp(&g_AdPrintPosi, kFeedBackward, 1, 0, kBackOffLimitLines, kErrorBackOff, 0, &runout,
                                  &fed, mask));
        }
        m.Next(300);
        break;
      }
      case 300: {
        uint32_t runout = 0, fed = 0;
        const bool ahead = start >= 0;
        // For a start of 356, a target of 360 and 118 lines for 10 mm, the paper runs 478 lines
        // past the edge; for a negative start it runs only the 118.
        const int32_t beyond = (ahead ? target : 0) + static_cast<int32_t>(past_edge);
        FinishingParts().pfnDriveSecondFeed(ahead);
        const int32_t result = SeqFeedRampWithRibbonGuide(
            &g_AdPrintPosi, kFeedForward, 1, 1, kEdgeSearchLines, ahead ? kErrorEdgeAhead : kErrorEdgeBehind,
            static_cast<uint32_t>(std::max(0, beyond)), &runout, &fed, mask | kSeqAbortPaperEnd);
        FinishingParts().pfnDriveSecondFeed(false);
        // The run past the edge, added to the sensor's line, fixes the coordinates that later
        // moves rely on; after a failed search they stay unset.
        if (result == 0) g_FeedPosition.SetPosition(runout + kFeedLinePrintSensor);
        m.SetResult(result);
        m.Next(500);
        break;
      }
      case 500:
        m.SetResult(SeqFeedToLine(kFeedLineGuideStart, MmToLines(3.0), 0, kProfileFeed, mask));
        m.Next(600);
        break;
      case 600:
        m.SetResult(SeqMoveHProll(2, mask));
        m.Next(700);
        break;
      case 700:
        back = CalcPlaneBackLines(0);
        FinishingParts().pfnDriveSecondFeed(true);
        // Target plus overshoot: whenever `back` is not 0, this comes to 10 mm plus the two
        // adjustments, which puts paper under the sensor for the check in step 800.
        m.SetResult(SeqFeedWithRibbonGuide(kFeedLinePrintSensor, static_cast<uint32_t>(target + int32_t(back)), 0,
                                           kProfileFeed, kFeedLineGuideStart, kFeedLinePrintSensor,
                                           mask | kSeqAbortPaperEnd));
        FinishingParts().pfnDriveSecondFeed(false);
        m.Next(800);
        break;
      case 800:
        m.SetResult(CheckPrintPositionSensor(kErrorNoPaperAtStart));
        m.Next(900);
        break;
      case 900:
        m.SetResult(SeqFeedLines(-static_cast<int32_t>(back), 0, kProfileFeed, mask));
        // The position is set to the plain start offset, without the adjustments: they move the
        // paper but must not shift the coordinates of the plane passes.
        g_FeedPosition.SetPosition(static_cast<uint32_t>(start + int32_t(kFeedLinePrintSensor)));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Runs a feed move and guides the ribbon between two positions. The window is given in the order
// of travel, so for a backward move window_start is the higher value.
int32_t SeqFeedWithGuideWindow(int32_t steps, uint32_t count_mode, uint32_t profile, uint32_t window_start,
                               uint32_t window_end, uint32_t mask) {
  // Without a distance there is no direction to compare with, and no move is started.
  if (steps == 0) return 0;
  const bool forward = steps > 0;
  auto reached = [forward](uint32_t now, uint32_t mark) { return forward ? now >= mark : now <= mark; };
  uint32_t guide = 0;  // 1 while guiding, 2 after
  return RunSteps(100, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_FeedPosition.SetParam(CFeedPosition::kParamFreeRun, 0);
        g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, count_mode);
        g_FeedPosition.SetParam(CFeedPosition::kParamSpeedProfile, profile);
        m.SetResult(g_FeedPosition.MoveBy(steps));
        m.Next(200);
        break;
      case 200: {
        uint32_t state = 0;
        g_StpFeed.GetState(&state);
        // Steps 200 and 300 alternate until the feed stands, looking at the motor first and the
        // position after it.
        m.Next(state == 0 ? 1000 : 300);
        break;
      }
      case 300: {
        uint32_t position = 0;
        g_FeedPosition.GetPosition(&position);
        if (guide == 0 && reached(position, window_start)) {
          guide = 1;
          g_cRibbonDrive.Start(kGuideMode, kRibbonRewind);
        } else if (guide == 1 && reached(position, window_end)) {
          guide = 2;
          g_cRibbonDrive.Stop(1, 0);
        }
        m.Next(200);
        break;
      }
      case 1000:
        // The feed stopped inside the window, so the end mark never came to switch the guide off.
        if (guide == 1) g_cRibbonDrive.Stop(1, 0);
        m.Finish();
        break;
      // The exit step passed to RunSteps: the ribbon is stopped whatever the guide state, and the
      // feed slows down and is held instead of being left running.
      case kSeqStepExit:
        g_cRibbonDrive.Stop(1, 0);
        g_StpFeed.DecelAndHold();
        m.Finish();
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// With a 32-bit tick count the unsigned subtraction survives one wrap: from 0xFFFFFC18 to 1000 is
// 2000 us, so 2 ms. Fractions are dropped, and spans beyond about 71 minutes cannot be told apart
// from shorter ones.
uint32_t MsSinceUs(uint32_t start_us) { return (g_cUsTimeBase.GetTickUs() - start_us) / 1000; }

// The length passed is a fixed 16, so callers pad their text with spaces to 16 characters.
void ShowPanelLine(const char* text) { g_cLcd.WriteText(text, 0, 16); }

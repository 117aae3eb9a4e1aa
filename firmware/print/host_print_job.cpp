/*
 * Prints the pages a host has sent, sheet after sheet, and cleans up after a job that fails.
 * ActionHostPrintJob wraps the step machine in SeqHostPrintJob, which starts a page, prints it,
 * ends its panel and then either loops for the next page or parks the paper. SJobContext is the
 * link between the two: the sequence notes in it how far the sheet got on the ribbon, and the
 * clean-up books the ribbon from those notes. The preheat and cooling waits hold a page until the
 * head is within its temperature limits, moving the paper off the head and back if asked.
 */
#include "firmware/print/host_print_job.h"

#include <cstdio>

#include "firmware/base/model.h"
#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/state_led.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/print/page_sequence.h"
#include "firmware/print/plane_print.h"
#include "firmware/print/print_action.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/print/print_job_ctrl.h"
#include "firmware/sequence/component_timing.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_precut.h"
#include "firmware/sequence/print_sequences.h"
#include "firmware/sequence/ribbon_booking.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kStatusPreheat = 0x62;
constexpr uint32_t kStatusCooling = 0x34;
constexpr uint32_t kStatusPageEnd = 0x6C;
constexpr uint32_t kProfileFeed = 5;
constexpr uint32_t kProfileNextPage = 10;
constexpr uint32_t kProfileNextPanel = 22;
constexpr uint32_t kProfileReturn = kHasSlitter ? 11 : kProfileFeed;
constexpr uint32_t kPreheatLimitMs = 180000;

constexpr uint32_t kErrorRibbonRewindGroup = 0x6100;
constexpr uint32_t kErrorPanelLost = 0x6081;
constexpr uint32_t kErrorNoPaperAfterCooling = 0x5842;
constexpr uint32_t kErrorNoPaperAfterPreheat = 0x5843;

// Control-part offsets of the print log.
constexpr uint32_t kLogPreheatMs = 2;
constexpr uint32_t kLogCoolPageMs = 4;
constexpr uint32_t kLogCoolOvercoatMs = 6;
constexpr uint32_t kLogThermistors = 8;

const char kPanelPrinting[] = "Printing        ";

int32_t FeedPositionSteps() {
  int32_t steps = 0;
  g_FeedPosition.GetPositionRaw(&steps);
  return steps;
}

// The paper back to just behind the guide start while the head waits;
// `moved` gets the steps it went back.
int32_t SeqFeedClearOfHead(int32_t* moved, uint32_t mask) {
  // The position is read before and after the move, so the steps reported are those really made,
  // even when the feed fails partway: from 5000 to 4200 gives 800.
  const int32_t before = FeedPositionSteps();
  const int32_t result = SeqFeedToLine(kFeedLineGuideStart, MmToLines(3.0), 0, kProfileFeed, mask);
  *moved = before - FeedPositionSteps();
  return result;
}

// The paper forward again to the plane's start, the ribbon guided, with
// the plane's back lines taken back once "PrintPosi" was checked.
int32_t SeqReturnFromWait(uint32_t plane, int32_t moved, uint32_t error_code, uint32_t mask) {
  g_StpFeed.SetHold(0);
  // The feed overshoots by the plane's back steps, the sensor is checked there, and the excess is
  // then taken back: with 800 moved and 50 back the paper goes 850 forward and 50 in reverse.
  const uint32_t back = CalcPlaneBackSteps(plane);
  FinishingParts().pfnDriveSecondFeed(true);
  int32_t result = SeqFeedWithGuideWindow(moved + static_cast<int32_t>(back), 0, kProfileReturn, kFeedLineGuideStart,
                                          kFeedLinePrintSensor, mask);
  // Switched off before the result is looked at, so a failed feed does not leave the second feed
  // driven.
  FinishingParts().pfnDriveSecondFeed(false);
  if (result == 0) result = CheckPrintPositionSensor(error_code);
  if (result == 0 && back > 0) result = SeqFeedSteps(-static_cast<int32_t>(back), 0, kProfileFeed, mask);
  return result;
}

uint32_t Counter(uint32_t number) {
  uint32_t count = 0;
  CounterByNumber(number)->Get(&count);
  return count;
}

// Logs the milliseconds from `start_ms` until now, so it must be called as soon as the wait is
// over.
void SetLoggedWaitMs(uint32_t offset, uint32_t start_ms) {
  LogControlU16(offset, g_cMsTimeBase.ElapsedMs(start_ms, g_cMsTimeBase.GetTickMs()));
}

// A failed job gives up the ribbon set its sheet took. The sheet's print
// stays counted and written to the tag, and the set's rest is booked (none
// is left when the sheet printed on a kept panel's rest); without a sheet
// begun, the rest of a panel kept open is booked as skipped. Never below the
// count the set-up that follows may leave, which gives up the set it finds
// as noted: a sheet stopped as it winds on from a kept half to a fresh set
// may leave the half's set to the set-up and the fresh one whole.
void GiveUpStandingSet(const SJobContext& context) {
  const int32_t used = SettingValue(kSettingPrePrintedLines);
  if (context.eSheetOnRibbon == ESheetOnRibbon::kNotBegun) {
    // No panel is open and no sheet has begun, so there is no ribbon to give up.
    if (used == 0) return;
    SettingByNumber(kSettingPrePrintedLines)->Set(0);
    BookSkippedPanel();
    return;
  }
  // A panel the sheet's page end kept open: its rest goes too.
  const bool kept = context.ulSheetOpenedSet != 0 && used != 0;
  // The order matters: the bookings for the sheet's own print come first, and only then is the
  // remaining count read and lowered for the rest of the set.
  RecordRemainingOnTag();
  SettingByNumber(kSettingPrePrintedLines)->Set(0);
  BookPanelOnRoll();
  const uint32_t count = g_cRftagMng.getRemaining();
  // With 40 left, a sheet that took a fresh set, or whose page end kept the panel open, brings the
  // count to 39. A sheet on a kept panel's rest leaves it at 40. A count of 0 stays 0 instead of
  // wrapping.
  const uint32_t sheet_done = (used == 0 || kept) && count > 0 ? count - 1 : count;
  const SRibbonSet noted = NotedRibbonSet();
  const uint32_t set_up_leaves = noted.eKind == ERibbonSet::kUnknown ? 0 : noted.ulCountAfter;
  // Books down to the higher of the two counts: with 39 from the sheet and 40 noted for the
  // set-up, it stops at 40. A set of unknown kind sets no such floor.
  BookPrintsDownTo(sheet_done > set_up_leaves ? sheet_done : set_up_leaves);
  RefreshStatusCounters();
}

}  // namespace

int32_t ActionHostPrintJob() {
  HoldFinishingForJob();
  int32_t result = 0;
  SPrintPageRecord* page = nullptr;
  // With no page ready only the closing steps below run, and the action returns 0.
  if (TakeReadyPage(&page) == 0) {
    SJobContext context = {};
    g_ucNextPanelPending = 0;
    result = SeqHostPrintJob(&context, kSeqAbortDefault);
    // Comes before the result is examined, so nothing is left running after success or failure.
    StopAllActuators();
    if (result != 0) {
      SettleFinishing();
      StopAllAndHome();
      g_pCurPrintDataMng->RetireDonePages();
      // Must run before GiveUpStandingSet, which may book a skipped panel and so disturb the
      // counter compared here.
      RaiseIfPanelLost(context);
      GiveUpStandingSet(context);
    } else {
      SetPaperFlag(kPaperFlagReady);
    }
    g_pCurPrintDataMng->ReleaseAllPages();
  }
  // Cleared on every path, with or without a page, so the action does not stay pending.
  CEventMng::ClearAction(kActionHostPrintJob);
  g_usJobPrintCount = 0;
  EndFinishingJob();
  g_ucNextPanelPending = 0;
  g_ucPanoramaPage = 0;
  return result;
}

// Records, as each sheet starts, whether a panel is partly used and what the skipped counter
// reads. RaiseIfPanelLost compares against this after a failure.
void SnapshotPanelState(SJobContext* context) {
  context->ulPanelOpen = SettingValue(kSettingPrePrintedLines) > 0 ? 1 : 0;
  context->ulSkipped = Counter(kCounterSkipped);
}

void RaiseIfPanelLost(const SJobContext& context) {
  uint32_t rewind_error = 0;
  g_cErrorStatus.IsGroupSet(kErrorRibbonRewindGroup, &rewind_error);
  // A panel is lost when one was open at the sheet's start, a ribbon rewind error is set and
  // nothing has booked the panel since. With the counter at 7 then and 7 now the error is raised;
  // at 8 the panel is already accounted for.
  if (context.ulPanelOpen != 0 && Counter(kCounterSkipped) == context.ulSkipped && rewind_error != 0) {
    g_cErrorStatus.Raise(kErrorPanelLost, 0, 0);
  }
}

// Step 200 is the head of the loop for each sheet: step 500 returns there for the next page and
// step 8200 for a panel still pending after the reload. The steps from 8000 on end the job.
int32_t SeqHostPrintJob(SJobContext* context, uint32_t mask) {
  SPrintPageRecord* page = nullptr;
  SPageSnapshot snapshot = {};
  uint32_t positioned = 0;
  const auto at_end = [&] {
    g_cLogMng.Commit();
    g_cLogMng.NextRecord();
    RefreshStatusCounters();
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        if (TakeReadyPage(&page) != 0) {
          m.Next(8000);
          break;
        }
        SetPaperFlag(kPaperFlagSetting);
        m.Next(200);
        break;
      case 200:
        g_ucPanoramaPage = IsPanoramaSheet(*page) ? 1 : 0;
        StartFinishingSheet(*page);
        // Taken before the page is started, because the start can already move the ribbon.
        SnapshotPanelState(context);
        m.SetResult(SeqStartHostPage(page, &positioned, mask));
        m.Next(300);
        break;
      case 300:
        // A copy from before the printing, so that ending the panel at step 320 does not depend on
        // the live page record.
        snapshot = TakePageSnapshot(*page);
        // Cleared for each sheet; a value left from the last one would make a failure during
        // printing look like a panel kept open by this sheet.
        context->ulSheetOpenedSet = 0;
        m.SetResult(SeqPrintHostPage(page, positioned, &context->eSheetOnRibbon, mask));
        m.Next(310);
        break;
      case 310:
        m.SetResult(SeqHeadFansOff(mask));
        m.Next(kHasSlitter ? 315 : 320);
        break;
      case 315:
        m.SetResult(SeqFinishAfterSheet(mask));
        m.Next(320);
        break;
      case 320:
        SetPrintStatus(kStatusPageEnd);
        // Has to be read before the panel is ended, as that can change the setting. Zero lines
        // here mean that the sheet used a set of its own and not the rest of a kept panel.
        context->ulSheetOpenedSet = SettingValue(kSettingPrePrintedLines) == 0 ? 1 : 0;
        m.SetResult(SeqEndPagePanel(snapshot, mask));
        // Only a page end that succeeded takes the sheet off the ribbon. After a failure the old
        // state stands, and the clean-up books the sheet's set.
        if (m.Result() == 0) context->eSheetOnRibbon = ESheetOnRibbon::kNotBegun;
        RefreshStatusCounters();
        m.Next(400);
        break;
      case 400: {
        uint32_t decision = 0;
        const int32_t result = DecideJobContinue(&decision, mask);
        if (result == 0) WriteComponentTimingLog();
        m.SetResult(result);
        // Decision 1 goes through the parking steps, 2 ends the sequence without them, and
        // anything else looks for the next page.
        m.Next(decision == 1 ? 8000 : decision == 2 ? kSeqStepEnd : 500);
        break;
      }
      case 500: {
        // The tests run from left to right and stop at the first that holds, so a page held back
        // for a new ribbon is not taken here.
        if (HoldPageForNewRibbon() || TakePageForSheet(&page) != 0 || IsPaperAtFinishingExit() ||
            g_ucNextPanelPending != 0) {
          m.Next(8000);
          break;
        }
        PrepareFinishingForPage(*page);
        m.Next(200);
        g_cLogMng.NextRecord();
        // The clock restarts before any realignment, so the time SeqStartHostPage logs includes
        // that work.
        g_ulPrintStartUs = g_cUsTimeBase.GetTickUs();
        g_cLogMng.SetTime(0);
        if (!IsPanoramaSheet(*page)) {
          uint32_t ran = 0;
          int32_t result = RunPeriodicRealign(&ran, 1, static_cast<uint32_t>(SettingValue(kSettingRealignCycle)), mask);
          if (result == 0 && ran != 0) {
            // With the count at zero, SeqStartHostPage counts the sheet as 1 and skips
            // SeqPositionNextPage. The page start, the ribbon's pre-wind and the paper's
            // positioning are therefore done here.
            g_usJobPrintCount = 0;
            g_cPrintJobCtrl.StartPage();
            result = SeqRibbonPreWind(1, mask);
            if (result == 0) result = SeqPaperToPrintPosition(mask);
          }
          m.SetResult(result);
        }
        break;
      }
      case 8000:
        // Without a finishing stage to park, the job's end goes on at once.
        if constexpr (kHasSlitter) {
          m.SetResult(SeqFinishAtJobEnd(mask));
          m.Next(8100);
          break;
        }
        [[fallthrough]];
      case 8100:
        // Paper already at the finishing exit ends the job after a roll move; it is not realigned
        // or reloaded.
        if (IsPaperAtFinishingExit()) {
          m.SetResult(SeqMoveHProll(0, mask));
          m.Next(kSeqStepEnd);
          break;
        }
        m.SetResult(SeqRealignAndReload(mask));
        m.Next(8200);
        break;
      case 8200:
        // A panel still pending, with a page to print on it, sends the job back to step 200. The
        // count starts again from zero because the paper has just been positioned.
        if (g_ucNextPanelPending == 0 || TakePageForSheet(&page) != 0) {
          m.Next(kSeqStepEnd);
          break;
        }
        g_ucNextPanelPending = 0;
        g_usJobPrintCount = 0;
        m.SetResult(SeqPaperToPrintPosition(mask));
        m.Next(200);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// `positioned` becomes 1 only for a follow-on page that is not a panorama sheet and whose
// positioning succeeded; a first page leaves it 0.
int32_t SeqStartHostPage(SPrintPageRecord* page, uint32_t* positioned, uint32_t mask) {
  *positioned = 0;
  g_usJobPrintCount += 1;
  char line[24];
  // The text has 12 characters and the number 4, which fills the line. The remainder keeps it to
  // four digits: the 10000th print shows as 0.
  std::snprintf(line, sizeof line, "Printing    %4u", static_cast<unsigned>(g_usJobPrintCount % 10000));
  ShowPanelLine(line);
  int32_t result = 0;
  if (g_cPrintJobCtrl.StartPage() != 0) {
    result = -1;
  } else if (g_usJobPrintCount > 1) {
    if (SeqPositionNextPage(page, mask) != 0) {
      result = -1;
    } else if (!IsPanoramaSheet(*page)) {
      *positioned = 1;
    }
  }
  // The log entries are written after a failure too, so the record also describes a page that did
  // not start.
  g_cLogMng.SetStatus();
  LogPrintConditions(0);
  g_cLogMng.SetColorField(0, 16, MsSinceUs(g_ulPrintStartUs));
  return result;
}

int32_t SeqPositionNextPage(SPrintPageRecord* page, uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqMoveHProll(3, mask));
        m.Next(200);
        break;
      case 200: {
        // The top setting shifts only a page whose panel number is 0; the other panels go to the
        // plane's start without it.
        const int32_t trim = page->m_ucPanel != 0 ? 0 : SettingValue(kSettingTop);
        const int32_t line = static_cast<int32_t>(kFeedLinePrintSensor) + CalcPlaneStartOffset(0) + trim;
        const uint32_t profile = kHasPanorama && IsPanoramaSheet(*page) ? kProfileNextPanel : kProfileNextPage;
        FinishingParts().pfnDriveSecondFeed(true);
        // Running out of paper aborts this feed in addition to the caller's own conditions; the
        // other steps keep the plain mask.
        m.SetResult(SeqFeedToLine(static_cast<uint32_t>(line), 0, 0, profile, mask | kSeqAbortPaperEnd));
        FinishingParts().pfnDriveSecondFeed(false);
        m.Next(300);
        break;
      }
      case 300: {
        uint32_t eject = 0;
        CEventMng::IsActionPending(kActionPaperEject, &eject);
        // An eject requested by the time the feed is over counts as a failure of the positioning.
        if (eject != 0) m.SetResult(-1);
        m.Next(1000);
        break;
      }
      case 1000:
        m.SetResult(SeqRibbonPreWind(1, mask));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqHeadPreheatStart(uint32_t feed_back, uint32_t mask) {
  if (g_pCurPrintDataMng->GetHeadPageState() == kHeadPageReady) {
    const SPrintPageRecord& page = g_sPrintPageRecords[g_pCurPrintDataMng->GetHeadPage(1)];
    // Heating is skipped altogether when a page is ready and its option is zero. Without a ready
    // page the check goes ahead.
    if (page.m_usOptionB4 == 0) return 0;
  }
  g_cStateLed.SetPanelLeds(kPanelLedBlink, kPanelLedKeep);
  uint32_t start_us = 0;
  bool started = false;
  int32_t moved = 0;
  const int32_t result = RunSteps(1000, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 1000:
        LogHeadThermistors(0);
        g_cPreheat.SetMode(CPreheat::kModePrint);
        m.SetResult(g_cPreheat.Check());
        m.Next(1010);
        break;
      case 1010: {
        uint32_t warm = 0;
        m.SetResult(g_cPreheat.Step(&warm));
        // A head that is warm at the first look ends the sequence here, with no message, no change
        // to the fans and no paper moved.
        m.Next(warm != 0 ? kSeqStepEnd : 1020);
        break;
      }
      case 1020:
        start_us = g_cUsTimeBase.GetTickUs();
        started = true;
        // A `feed_back` of 1 draws the paper clear of the head for the wait; any other value
        // leaves it in place, and step 2100 then skips the return as well.
        m.Next(feed_back == 1 ? 1500 : 2000);
        break;
      case 1500:
        HeadFansOff();
        ShowPanelLine("Initializing    ");
        SetPrintStatus(kStatusPreheat);
        m.Next(1510);
        break;
      case 1510:
        m.SetResult(SeqFeedClearOfHead(&moved, mask));
        m.Next(2000);
        break;
      case 2000:
        g_StpFeed.SetHold(1);
        // The fans stay off while the head heats, as they would work against it; step 4010 starts
        // them again.
        HeadFansOff();
        ShowPanelLine("Initializing    ");
        SetPrintStatus(kStatusPreheat);
        m.Next(2010);
        break;
      case 2010: {
        uint32_t warm = 0;
        m.SetResult(g_cPreheat.Step(&warm));
        m.Next(warm != 0 ? 2100 : 2020);
        break;
      }
      case 2020:
        // Past the limit the head prints as it is.
        if (MsSinceUs(start_us) > kPreheatLimitMs) {
          g_cPreheat.Stop();
          m.Next(2100);
        } else {
          m.Next(2010);
        }
        break;
      case 2100: m.Next(feed_back == 1 ? 3000 : 4000); break;
      case 3000:
        m.SetResult(SeqReturnFromWait(0, moved, kErrorNoPaperAfterPreheat, mask));
        m.Next(4000);
        break;
      case 4000:
        ShowPanelLine(kPanelPrinting);
        m.Next(4010);
        break;
      case 4010:
        HeadFansOn();
        m.Next(kSeqStepExit);
        break;
      case kSeqStepExit:
        g_StpFeed.SetHold(0);
        // A sequence that gets here before step 1020 has no start time, and the flag keeps a
        // meaningless duration out of the log.
        if (started) LogControlU16(kLogPreheatMs, MsSinceUs(start_us));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
  // Restored after the machine has finished, whatever its result, so the LED does not go on
  // blinking.
  g_cStateLed.SetPanelLeds(kPanelLedOn, kPanelLedKeep);
  return result;
}

int32_t SeqHeadCoolWait(uint32_t plane, uint32_t feed_back, uint32_t on_level, uint32_t off_level, uint32_t mask) {
  g_cStateLed.SetPanelLeds(kPanelLedBlink, kPanelLedKeep);
  int32_t moved = 0;
  const int32_t result = RunSteps(1000, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 1000:
        m.SetResult(g_cTempRiseWatch.Start(on_level, off_level));
        m.Next(1200);
        break;
      case 1200: {
        uint32_t cool = 0;
        m.SetResult(g_cTempRiseWatch.Poll(&cool));
        // A head that is cool at once ends the wait without a message or any movement.
        m.Next(cool != 0 ? kSeqStepEnd : 1300);
        break;
      }
      case 1300:
        ShowPanelLine("Cooling         ");
        SetPrintStatus(kStatusCooling);
        m.Next(feed_back == 1 ? 1500 : 2000);
        break;
      case 1500:
        m.SetResult(SeqFeedClearOfHead(&moved, mask));
        m.Next(2000);
        break;
      case 2000:
        g_StpFeed.SetHold(1);
        // Unlike the preheat, this wait runs the fans and does not switch them off when it ends.
        HeadFansOn();
        m.Next(2010);
        break;
      case 2010: {
        uint32_t cool = 0;
        m.SetResult(g_cTempRiseWatch.Poll(&cool));
        m.Next(cool == 0 ? 2010 : feed_back == 1 ? 3000 : 4000);
        break;
      }
      case 3000:
        // The paper must return by the steps it really went back, and the plane decides how far it
        // overshoots for the sensor check.
        m.SetResult(SeqReturnFromWait(plane, moved, kErrorNoPaperAfterCooling, mask));
        m.Next(4000);
        break;
      case 4000:
        ShowPanelLine(kPanelPrinting);
        m.Next(kSeqStepExit);
        break;
      case kSeqStepExit:
        g_StpFeed.SetHold(0);
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
  g_cStateLed.SetPanelLeds(kPanelLedOn, kPanelLedKeep);
  return result;
}

int32_t WaitHeadCoolBeforePage(uint32_t flag, uint32_t mask) {
  LogHeadThermistors(1);
  uint32_t strap = 0;
  g_FpgaReg.GetOptionStrap(&strap);
  // The second pair of limits applies only when the strap reads 0 and the flag is set; otherwise
  // the first pair does.
  const bool first_pair = strap != 0 || flag == 0;
  const uint32_t on = static_cast<uint32_t>(SettingValue(first_pair ? kSettingTProtectOn : kSettingTProtectOn2));
  const uint32_t off = static_cast<uint32_t>(SettingValue(first_pair ? kSettingTProtectOff : kSettingTProtectOff2));
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  const int32_t result = SeqHeadCoolWait(0, 1, on, off, mask);
  // Logged whatever the result, so a head that was cool from the start leaves a duration near
  // zero.
  SetLoggedWaitMs(kLogCoolPageMs, start);
  return result;
}

int32_t WaitHeadCoolBeforeOvercoat(uint32_t print_mode, uint32_t mask) {
  LogHeadThermistors(2);
  // Only print modes 2 and 3 wait here. The others write an explicit 0, so the field is filled in
  // either case.
  if (print_mode != 2 && print_mode != 3) {
    LogControlU16(kLogCoolOvercoatMs, 0);
    return 0;
  }
  const uint32_t level = static_cast<uint32_t>(SettingValue(kSettingTProtectOvercoat));
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  // One level serves as both limits, so there is no gap between them. Plane 3 is passed for the
  // way back.
  const int32_t result = SeqHeadCoolWait(3, 1, level, level, mask);
  SetLoggedWaitMs(kLogCoolOvercoatMs, start);
  return result;
}

void LogHeadThermistors(uint32_t moment) {
  uint32_t environment = 0, head = 0;
  g_AdEnvTherm.Read8(&environment);
  g_AdFHeadTherm.Read8(&head);
  // Each moment has two bytes, environment first and head second: moment 0 uses offsets 8 and 9,
  // moment 1 uses 10 and 11, moment 2 uses 12 and 13.
  LogControlU8(kLogThermistors + 2 * moment, environment);
  LogControlU8(kLogThermistors + 2 * moment + 1, head);
}

void HeadFansOn() {
  for (CFanCnt* fan : {&g_HeadFan1, &g_HeadFan2, &g_IntakeFan}) fan->On();
}

void HeadFansOff() {
  for (CFanCnt* fan : {&g_HeadFan1, &g_HeadFan2, &g_IntakeFan}) fan->Off();
}

// Puts the switch-off into a step machine so that it takes the job's abort mask and gives a result
// like the job's other steps.
int32_t SeqHeadFansOff(uint32_t mask) {
  return RunSteps(1000, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 1000: m.Next(2000); break;
      case 2000:
        HeadFansOff();
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

/*
 * Takes a host page from head preparation through plane printing, cutting and finishing to the
 * counters, then settles the ribbon panel and whether the job continues. The sequences are step
 * machines: a step does its action, records a result and names the next step. SeqPrintHostPage
 * cuts through SeqCutPage, which first feeds the paper with SeqFeedToCutPosition. The page end is
 * entered separately through SeqEndPagePanel and DecideJobContinue. A kept panel is remembered in
 * the kSettingPrePrintedLines setting: SeqEndPagePanel writes it, and BookUsedPanel clears it once
 * the panel is used up.
 */
#include "firmware/print/page_sequence.h"

#include <algorithm>

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/print/host_print_job.h"
#include "firmware/print/plane_print.h"
#include "firmware/print/print_action.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/print/print_job_ctrl.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/print_sequences.h"
#include "firmware/sequence/ribbon_booking.h"
#include "firmware/sequence/ribbon_end.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kStatusFeedToCut = 0x6A;
constexpr uint32_t kProfileFeed = 5;
constexpr uint32_t kProfileToCut = 8;
constexpr uint32_t kSharedPanelGap = 12;
constexpr uint32_t kColdEnvironment = 116;  // and below
constexpr uint32_t kSmallRoll = 37;         // mm and below
constexpr uint32_t kWarmEnvironment = 130;  // stepper-on time counts below it
constexpr int32_t kStepperOnLimit = 5000;
constexpr uint32_t kRibbonEndSearchMode = 84;
constexpr uint32_t kRibbonEndWindMode = 37;

constexpr uint32_t kErrorNoPaperBeforeCut = 0x5841;
constexpr uint32_t kErrorRibbonEndGroup = 0x8120;

// Control-part and status-part offsets of the print log.
constexpr uint32_t kLogPageMs = 0;
constexpr uint32_t kLogFeedToCutMs = 14;
constexpr uint32_t kLogCutMs = 16;
constexpr uint32_t kLogCutDirection = 18;
constexpr uint32_t kLogStepperOnSeconds = 14;
constexpr uint32_t kLogEnvironment = 16;
constexpr uint32_t kLogRibbonEndCode = 21;

uint32_t Word(const SPrintSizeRecord& size, uint32_t word) { return size.aulWords[word]; }

bool Pending(uint32_t action) {
  uint32_t pending = 0;
  CEventMng::IsActionPending(action, &pending);
  return pending != 0;
}

uint32_t EnvironmentReading() {
  uint32_t reading = 0;
  g_AdEnvTherm.Read8(&reading);
  return reading;
}

bool ErrorGroupSet(uint32_t code) {
  uint32_t set = 0;
  g_cErrorStatus.IsGroupSet(code, &set);
  return set != 0;
}

void LogPageEnd() {
  LogControlU16(kLogPageMs, MsSinceUs(g_ulPrintStartUs));
  g_cLogMng.SetTime(1);
  LogPrintConditions(2);
}

// Adds this print's duration to a running total that is kept in a setting. Milliseconds are
// rounded to the nearest second, so 1499 counts as 1 and 1500 as 2. The total stops at the limit:
// 4990 plus 25 is stored as 5000. An environment reading of 130 or more sets it back to 0.
void UpdateStepperOnTime() {
  const int32_t seconds = static_cast<int32_t>((MsSinceUs(g_ulPrintStartUs) + 500) / 1000);
  const uint32_t environment = EnvironmentReading();
  if (environment < kWarmEnvironment) {
    g_lStpmOnSec = std::min(g_lStpmOnSec + seconds, kStepperOnLimit);
  } else {
    g_lStpmOnSec = 0;
  }
  SettingByNumber(kSettingStepperOnSeconds)->Set(g_lStpmOnSec);
  SettingByNumber(kSettingEnvTherm)->Set(static_cast<int32_t>(environment));
  LogStatusU16(kLogStepperOnSeconds, static_cast<uint32_t>(g_lStpmOnSec));
  LogStatusU8(kLogEnvironment, environment);
}

}  // namespace

// The header and the size record are held by pointer and must stay valid while the snapshot is in
// use; only the print mode and media class are copied.
SPageSnapshot TakePageSnapshot(const SPrintPageRecord& page) {
  return SPageSnapshot{&PageHeader(page), page.m_usPrintMode, page.m_usMediaClass, page.m_pSize};
}

// The ribbon progress is written before anything else and updated as the sheet advances, so the
// caller can read it after a failure too. A null page returns 0 with the progress at not begun.
int32_t SeqPrintHostPage(SPrintPageRecord* page, uint32_t positioned, ESheetOnRibbon* on_ribbon, uint32_t mask) {
  *on_ribbon = ESheetOnRibbon::kNotBegun;
  if (page == nullptr) return 0;
  const SPageDataHeader& header = PageHeader(*page);
  uint32_t finish = 0;
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_cLogMng.SetPrintCommand(*page);
        m.Next(200);
        break;
      case 200:
        m.SetResult(WaitHeadCoolBeforePage(header.ucSecondCoolingLevels, mask));
        m.Next(300);
        break;
      case 300:
        // The flag is used up by one page: it skips the preheat when set, and clearing it makes
        // the next page preheat unless it is set again in the meantime.
        if (g_ulPrintStartDone == 0) m.SetResult(SeqHeadPreheatStart(1, mask));
        g_ulPrintStartDone = 0;
        m.Next(400);
        break;
      case 400:
        // The tag is counted down before the first plane prints, so a sheet that fails midway has
        // already been booked. The progress moves to the yellow in the same step to match.
        g_cRftagMng.decrementRemaining();
        *on_ribbon = ESheetOnRibbon::kOnYellow;
        m.Next(1000);
        break;
      case 1000: {
        bool past_yellow = false;
        m.SetResult(SeqPrintPlanes(page, &past_yellow, mask));
        if (past_yellow) *on_ribbon = ESheetOnRibbon::kPastYellow;
        // A panorama with panels still to come goes straight to the counters, uncut and
        // unfinished. With ucSheetKind 3, panel 2 takes this way, while panel 3 resets the panel
        // number and goes on to the cut.
        if (IsPanoramaSheet(*page) && header.ucSheetKind > page->m_ucPanel) {
          finish = 0;
          m.Next(3000);
        } else {
          finish = 1;
          if (IsPanoramaSheet(*page)) page->m_ucPanel = 0;
          m.Next(2000);
        }
        break;
      }
      case 2000:
        m.SetResult(SeqCutPage(positioned, mask));
        m.Next(kHasSlitter ? 2050 : 2100);
        break;
      case 2050:
        m.SetResult(SeqHeadFansOff(mask));
        // The finishing parts are moved only if switching the fans off succeeded; otherwise the
        // second result would replace the first.
        if (m.Result() == 0 && IsPanoramaSheet(*page)) m.SetResult(SeqMoveFinishingForPanorama(*page, mask));
        m.Next(2100);
        break;
      case 2100:
        m.SetResult(SeqFinishPage(*page, mask));
        m.Next(kHasSlitter ? 2400 : 3000);
        break;
      case 2400:
        m.SetResult(SeqParkFinishing(mask));
        m.Next(3000);
        break;
      case 3000:
        // Each panel of a panorama is counted here, while the page is handed back to the job
        // controller only after its last one.
        if (CountPrintedPage(*page->m_pSize) != 0) m.SetResult(-1);
        if (finish != 0) {
          g_cPrintJobCtrl.FinishPage();
          SPrintPageRecord* next = nullptr;
          // TakeReadyPage is reached only for a panorama, because the condition stops at the first
          // test for other sheets.
          if (IsPanoramaSheet(*page) && TakeReadyPage(&next) == 0) g_ucNextPanelPending = 1;
        }
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Feeds the paper until the page's cut position lies at the cutter. The position handed back is
// margin plus cut, without the trim: with margin 20, cut 1800 and a top setting of 5, the feed
// target is 1815 but the caller gets 1820. If the paper is already positioned, no trim is taken
// off.
int32_t SeqFeedToCutPosition(uint32_t* position, uint32_t positioned, uint32_t mask) {
  uint32_t start_ms = 0;
  const auto at_end = [&] {
    LogControlU16(kLogFeedToCutMs, g_cMsTimeBase.ElapsedMs(start_ms, g_cMsTimeBase.GetTickMs()));
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        start_ms = g_cMsTimeBase.GetTickMs();
        SetPrintStatus(kStatusFeedToCut);
        m.Next(300);
        break;
      case 300: {
        uint32_t margin = 0, cut = 0;
        g_cPrintJobCtrl.GetSizeWord52(&margin);
        g_cPrintJobCtrl.GetCutPosition(0, &cut);
        const int32_t trim = positioned != 0 ? 0 : SettingValue(kSettingTop);
        *position = margin + cut;
        // The subtraction is signed, so a negative top setting lengthens the feed. Paper end is
        // added to the abort mask for this feed alone.
        m.SetResult(SeqFeedWithRibbonGuide(kFeedLineCutter, static_cast<uint32_t>(int32_t(*position) - trim), 0,
                                           kProfileToCut, kFeedLineGuideStart, kFeedLinePrintSensor,
                                           mask | kSeqAbortPaperEnd));
        m.Next(400);
        break;
      }
      case 400:
        m.SetResult(CheckPrintPositionSensor(kErrorNoPaperBeforeCut));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Cuts the page off and, for print mode 2, makes further cuts until the chad count is reached. A
// count of 3 gives three cuts with two 4 mm feeds between them; a count of 0 or 1 gives the page
// cut alone.
int32_t SeqCutPage(uint32_t positioned, uint32_t mask) {
  const uint32_t chads = static_cast<uint32_t>(SettingValue(kSettingChadCount));
  uint32_t extra = 0;
  const auto at_end = [&] { g_StpFeed.SetHold(0); };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        uint32_t position = 0;
        m.SetResult(SeqFeedToCutPosition(&position, positioned, mask));
        m.Next(200);
        break;
      }
      case 200: {
        // The result is held back until the cut's time and direction are logged, so a failed cut
        // leaves its figures in the log as well.
        const int32_t result = SeqCutAtCutLine(mask);
        uint32_t ms = 0, direction = 0;
        g_cCutter.GetLastCutTime(&ms);
        g_cCutter.GetLastCutDirection(&direction);
        LogControlU16(kLogCutMs, ms);
        LogControlU8(kLogCutDirection, direction);
        m.SetResult(result);
        m.Next(300);
        break;
      }
      case 300: {
        const int32_t wait = SettingValue(kSettingCutWait);
        if (wait != 0) m.SetResult(SeqWaitMs(static_cast<uint32_t>(wait), mask));
        m.Next(1000);
        break;
      }
      case 1000:
        // A print that completes a shared panel cuts the chads off too.
        m.Next(GetPrePrintMode() != 2 || extra + 1 >= chads ? kSeqStepEnd : 1100);
        break;
      case 1100:
        extra += 1;
        g_StpFeed.SetHold(0);
        m.SetResult(SeqFeedLines(static_cast<int32_t>(MmToLines(4.0)), 0, kProfileFeed, mask));
        // Back to the cut and not to step 100, which would feed the full distance to the cut
        // position again.
        m.Next(200);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

void BookUsedPanel() {
  // Read before the setting is cleared, because the old value decides whether the tag is booked
  // below.
  const int32_t used = SettingValue(kSettingPrePrintedLines);
  SettingByNumber(kSettingPrePrintedLines)->Set(0);
  BookPanelOnRoll();
  if (used == 0) BookPrintOnTag();
}

// Either books the panel as used, or keeps it by moving the paper and the ribbon back to where the
// next print can start on the rest of the panel. The booking way ends at step 1100; steps 1200 to
// 2600 belong to a kept panel.
int32_t SeqEndPagePanel(const SPageSnapshot& snapshot, uint32_t mask) {
  uint32_t used = 0;
  uint32_t keep = 0;
  return RunSteps(1000, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 1000:
        used = static_cast<uint32_t>(SettingValue(kSettingPrePrintedLines));
        DecideKeepPanel(snapshot, used, &keep);
        m.Next(1100);
        break;
      case 1100:
        if (keep == 1) {
          m.Next(1200);
          break;
        }
        BookUsedPanel();
        m.Next(kSeqStepEnd);
        break;
      case 1200:
        m.SetResult(SeqMoveHProll(3, mask));
        m.Next(1300);
        break;
      case 1300:
        m.SetResult(SeqFeedToLine(kFeedLineGuideStart, MmToLines(3.0), 0, kProfileFeed, mask));
        m.Next(2000);
        break;
      case 2000:
        SetPaperFlag(kPaperFlagReady);
        // While this group is set, DecideJobContinue ends the job after the page without checking
        // the ribbon.
        g_cErrorStatus.ClearGroup(kErrorRibbonEndGroup);
        m.Next(2100);
        break;
      case 2100: {
        // Back on the set the page used: in it past its yellow half a set
        // back, on its yellow, kept, well into it.
        const uint32_t after = CountAfterSheetSet();
        const SRibbonSet back[] = {{ERibbonSet::kInUse, after}, {ERibbonSet::kKept, after}};
        m.SetResult(SeqRibbonRewindToSetStart(back, mask));
        m.Next(2200);
        break;
      }
      case 2200:
        // From here on the panel counts as partly printed. The next page end finds a value other
        // than 0 and does not keep the panel again, so at most two prints share it.
        SettingByNumber(kSettingPrePrintedLines)->Set(static_cast<int32_t>(PrintSizeMinLength(*snapshot.pSize)));
        m.SetResult(SeqWaitMs(500, mask));
        m.Next(2300);
        break;
      case 2300:
        m.SetResult(SeqRibbonWind(0, mask));
        m.Next(2500);
        break;
      case 2500:
        m.SetResult(SeqFeedToLine(kFeedLinePrintSensor, MmToLines(10.0), 0, kProfileFeed, mask));
        m.Next(2600);
        break;
      case 2600:
        // Counts the panels that were kept; the ones DecideKeepPanel turns down despite having
        // room go to kCounterSkipped.
        CounterByNumber(kCounterOccur)->Increment();
        RefreshStatusCounters();
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

void DecideKeepPanel(const SPageSnapshot& snapshot, uint32_t pre_printed, uint32_t* keep) {
  *keep = 1;
  // A panel that was already shared, or a size that leaves no room, was never a candidate, so this
  // way out skips the counter at the end.
  if (pre_printed != 0 || !PrintSizeHasRoomForNext(*snapshot.pSize)) {
    *keep = 0;
    return;
  }
  if (snapshot.pHeader->ucKeepPanel == 0) {
    *keep = 0;
  } else if (snapshot.ulPrintMode == 2) {
    // A cold print on a small roll never shares a panel.
    if (EnvironmentReading() <= kColdEnvironment && SupplyRollSize() <= kSmallRoll) *keep = 0;
  } else if (g_pCurPrintDataMng->GetReceivedPageCount() != 0) {
    // Both prints and the gap must fit the next page's bank length: two lengths of 1200 make 2412,
    // so a limit of 2412 keeps the panel and 2411 does not. If no page has been received, or the
    // next one has no size yet, the panel is kept.
    const SPrintPageRecord& next = HeadPageRecord();
    if (next.m_pSize != nullptr &&
        Word(*snapshot.pSize, kSizeWordLength) + Word(*next.m_pSize, kSizeWordLength) + kSharedPanelGap >
            Word(*next.m_pSize, kSizeWordMaxBankLength)) {
      *keep = 0;
    }
  }
  if (*keep == 0) CounterByNumber(kCounterSkipped)->Increment();
}

// Closes the page's log and then weighs the reasons to end the job. A failed ribbon check is
// reported through the return value and does not itself change the decision.
int32_t DecideJobContinue(uint32_t* decision, uint32_t mask) {
  *decision = kJobNextPage;
  LogPageEnd();
  UpdateStepperOnTime();
  g_cLogMng.Commit();
  int32_t result = 0;
  // With the ribbon end already on record as an error, the ribbon is not driven again to confirm
  // it.
  if (!ErrorGroupSet(kErrorRibbonEndGroup)) {
    const int32_t near_end = CheckRibbonNearEnd(mask);
    if (near_end == -1) *decision = kJobEndAfterPage;
    if (near_end == -2) result = -1;
  } else {
    *decision = kJobEndAfterPage;
  }
  // A pending eject overrides whatever the ribbon check decided. The waste test after it only
  // changes a decision to go on, so it cannot weaken a stop.
  if (Pending(kActionPaperEject)) *decision = kJobStopNow;
  if (FinishingParts().pfnIsWasteFull() && *decision == kJobNextPage) *decision = kJobEndAfterPage;
  return result;
}

// Moves the ribbon only when it is reported near its end. The logged code is 0 for not near, 1
// when the check passed, 2 when the end was found and 3 when the check failed.
int32_t CheckRibbonNearEnd(uint32_t mask) {
  uint32_t code = 0;
  int32_t result = 0;
  if (IsRibbonNearEnd()) {
    // The feed stepper is held while the ribbon is driven and let go again whatever the outcome.
    g_StpFeed.SetHold(1);
    const int32_t verified = SeqVerifyRibbonEnd(mask);
    g_StpFeed.SetHold(0);
    if (verified == 0) {
      code = 1;
    } else if (verified == -1) {
      code = 2;
      result = -1;
    } else {
      code = 3;
      result = -2;
    }
  }
  LogStatusU8(kLogRibbonEndCode, code);
  return result;
}

// Drives towards the ribbon's end, and if it is not reached searches for a mark, rewinds 30 mm and
// winds again. Only the first step gives -1, which the caller takes as the end found; trouble in
// the later steps gives -2.
int32_t SeqVerifyRibbonEnd(uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        if (SeqDriveToRibbonEnd(mask) != 0) m.SetResult(-1);
        m.Next(200);
        break;
      case 200:
        if (SeqRibbonMarkSearch(kRibbonEndSearchMode, mask, 0, 1, 0) != 0) m.SetResult(-2);
        m.Next(300);
        break;
      case 300: {
        uint32_t counts = 0;
        // The conversion must come first, as it fills in the counts for the drive; if it fails,
        // the drive is not started.
        if (g_cRibbonDrive.LengthToEncoderCounts(MmToLines(30.0), &counts) != 0 ||
            SeqRibbonDriveLength(kRibbonEndSearchMode, kRibbonRewind, counts, mask, 1, 0) != 0) {
          m.SetResult(-2);
        }
        m.Next(400);
        break;
      }
      case 400:
        if (SeqWaitMs(50, mask) != 0 || g_cRibbonDrive.StartWind(kRibbonEndWindMode) != 0) m.SetResult(-2);
        m.Next(500);
        break;
      case 500: {
        uint32_t done = 0;
        if (g_cRibbonDrive.Poll(0xFFFFFFFF, &done) != 0) m.SetResult(-2);
        // The step names itself as the next one until the drive reports that it is done.
        m.Next(done != 0 ? kSeqStepEnd : 500);
        break;
      }
      default:
        // A stray step number is given -2 here, so the caller sees it as a failed check and not as
        // the ribbon's end.
        m.SetResult(-2);
        m.Next(kSeqStepEnd);
        break;
    }
  });
}

// Adds one print to the total, maintenance, head and roll model counters, or two if the size
// leaves no room for a second print on the panel. An unknown roll model returns before any counter
// is touched.
int32_t CountPrintedPage(const SPrintSizeRecord& size) {
  const uint32_t units = PrintSizeHasRoomForNext(size) ? 1 : 2;
  // Rounds to the nearest inch at 300 lines per inch: 1844 lines give 1994 / 300, which is 6.
  const uint32_t inches = (Word(size, kSizeWordLength) + 150) / 300;
  uint32_t pair = 0;
  if (g_pCurRollModel == &g_cRollModel) {
    pair = kCounter6x4;
  } else if (g_pCurRollModel == &g_cRollModel6x8) {
    pair = kCounter6x8;
  } else if (g_pCurRollModel == &g_cRollModel5x7) {
    pair = kCounter5x7;
  } else {
    return -2;
  }
  // Failures are gathered and not returned at once, so one failing counter does not keep the
  // others from being updated.
  int32_t failed = 0;
  for (uint32_t counter : {kCounterTotal, kCounterMainte, kCounterHead, pair}) {
    failed |= CounterByNumber(counter)->Add(units);
  }
  // The inch counter of a roll model is taken as the number after its print counter, so the two
  // must stay adjacent in the numbering.
  for (uint32_t counter : {kCounterMainteInches, kCounterHeadInches, pair + 1}) {
    failed |= CounterByNumber(counter)->Add(inches);
  }
  return failed != 0 ? -1 : 0;
}

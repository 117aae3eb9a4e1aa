/*
 * Moves the paper through edge search, positioning, slitting, cutting and ejection as step
 * machines: in each step a lambda runs one move, stores its result and names the next step. Larger
 * sequences nest smaller ones, so a trim runs the skew feed, the path check, the edge back-off and
 * the cut in that order for each piece. They share the tracked feed position, set once a sensor
 * edge or a cut has fixed it and reset by the eject. No step names kSeqStepCleanup as its
 * successor; it is reached only through the second argument of RunSteps.
 */
#include "firmware/sequence/paper_feed.h"

#include <algorithm>

#include "firmware/base/model.h"
#include "firmware/core/auto_diag_res.h"
#include "firmware/core/counter.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/sequence_actions.h"

namespace {

constexpr uint32_t kProfileFeed = 5;
constexpr uint32_t kProfileSlit = 11;
// How long the second stepper pulls a cut piece clear of the slitters.
constexpr uint32_t kPullClearMs = 1000;
constexpr uint32_t kStatusRibbonSetup = 0x32;
// An edge search forward ends here at the latest.
constexpr uint32_t kEdgeSearchLines = 874;
// In hundredths of a degree: 2000 turns the roller by 20 degrees.
constexpr uint32_t kRecoveryFeedAngle = 2000;
// 72000 hundredths of a degree are 720 degrees, two full turns of the roller.
constexpr uint32_t kPositionBackOffAngle = 72000;
// The cut line lies this far beyond the print-position sensor.
constexpr uint32_t kSensorToCutterLines = kFeedLineCutter - kFeedLinePrintSensor;
constexpr double kMinPieceMm = 47.0;
// About 59 lines at 300 dpi. It serves both as the run-on after the sensor clears and as the
// optional 5 mm feed of SeqFeedAndCut.
constexpr double kEdgeRunOutMm = 5.0;
// Integer arithmetic gives 648 lines with the slitter and 1944 without it.
constexpr int32_t kEjectLines = kHasSlitter ? 1296 / 2 : 1296 * 15 / 10;

constexpr uint32_t kErrorNoPaperAfterRecovery = 0x5000;
constexpr uint32_t kErrorEdgeNotCleared = 0x5100;
constexpr uint32_t kErrorEdgeNotReached = 0x5120;
constexpr uint32_t kErrorPositionEdgeNotReached = 0x5121;
constexpr uint32_t kErrorTrimNoPaper = 0x5124;
constexpr uint32_t kErrorEjectTension = 0x6105;
constexpr uint32_t kTensionMs = 1000;

// A feed that must not run host requests and stops at a paper end.
uint32_t FeedMask(uint32_t mask) { return (mask & ~kSeqAbortHostPump) | kSeqAbortPaperEnd; }

// The flag starts at 0, so an eject counts as pending only when the event manager has written a
// non-zero value.
bool EjectPending() {
  uint32_t pending = 0;
  CEventMng::IsActionPending(kActionPaperEject, &pending);
  return pending != 0;
}

// Only a successful read with level 1 passes, so a failed read counts as no paper. Code 0 makes
// this a silent probe, which SeqFeedAndCut uses to choose its path without raising an error.
int32_t CheckSensor(CAdSensor& sensor, uint32_t error_code) {
  uint32_t level = 0;
  if (sensor.GetLevel(&level) == 0 && level == 1) return 0;
  if (error_code != 0) g_cErrorStatus.Raise(error_code, 0, 0);
  return -1;
}

void SetFeedPosition(uint32_t lines) { g_FeedPosition.SetPosition(lines); }

// The head/pinch home and every actuator stopped: how the paper feeds end
// a failure.
void HomeAndStopAll(uint32_t mask) {
  // The homing result is dropped on purpose of order: the stop below runs whether or not the
  // mechanism got home.
  SeqMoveHProll(kHProllHome, mask);
  StopAllActuators();
}

// The sensor and head/pinch checks, then the feed; a failure homes and stops.
template <class Feed>
int32_t CheckedFeed(uint32_t no_paper_code, uint32_t hproll_code, uint32_t mask, Feed feed) {
  // The first failing check skips the rest, so at most one of the two codes is raised and the feed
  // does not start. Even a failed check ends in homing and stopping.
  int32_t result = CheckPrintPositionSensor(no_paper_code);
  if (result == 0) result = CheckHProllAtPrintPosition(hproll_code);
  if (result == 0) result = feed();
  if (result != 0) HomeAndStopAll(mask);
  return result;
}

}  // namespace

void SetPaperFlag(int32_t flag) { SettingByNumber(kSettingRollbackFlag)->Set(flag); }

int32_t CheckPaperEndSensor(uint32_t error_code) { return CheckSensor(g_AdPaperEnd, error_code); }

int32_t CheckPrintPositionSensor(uint32_t error_code) { return CheckSensor(g_AdPrintPosi, error_code); }

// The return value of GetPosition is not looked at; the position starts as kHProllUnknown, and
// only 2 or 3 passes.
int32_t CheckHProllAtPrintPosition(uint32_t error_code) {
  int32_t position = kHProllUnknown;
  g_cHProll.GetPosition(&position);
  if (position == 2 || position == 3) return 0;
  if (error_code != 0) g_cErrorStatus.Raise(error_code, 0, 0);
  return -1;
}

// The homing result is not stored in the machine, so a caller that needs to know whether the
// mechanism got home must check it separately.
void SeqPaperCleanup(CSeqMachine& m, uint32_t mask) {
  SeqMoveHProll(kHProllHome, mask);
  m.Next(kSeqStepEnd);
}

// The head/pinch must be at position 1 before the roller turns. There is no clean-up step, so the
// mechanism is not homed here and the caller decides where it goes next.
int32_t SeqFeedByRollerAngle(uint32_t angle, uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqMoveHProll(1, mask));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqFeedSteps(static_cast<int32_t>(LengthToRollerSteps(angle)), 1, kProfileFeed, mask));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Both outputs are cleared first, so they read 0 when an early step fails. Mode 1 runs steps 10,
// 100, 300, 400 and 500; any other mode ends after step 100 with the edge behind the sensor.
int32_t SeqAlignPaperEdge(uint32_t mode, uint32_t* backed, uint32_t* fed, double forward_mm, double back_limit_mm,
                          uint32_t count_mode, uint32_t mask) {
  *backed = 0;
  *fed = 0;
  uint32_t runout = 0;
  return RunSteps(10, kSeqStepCleanup, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 10:
        m.SetResult(SeqMoveHProll(3, mask));
        m.Next(100);
        break;
      case 100:
        // Feeds backward until the sensor reads 0, then 5 mm more, so that the forward search
        // starts with the edge clearly behind the sensor. The run-on goes to runout and the
        // distance up to the clearing to backed.
        m.SetResult(SeqFeedRamp(&g_AdPrintPosi, kFeedBackward, count_mode, 0, MmToLines(back_limit_mm),
                                kErrorEdgeNotCleared, MmToLines(kEdgeRunOutMm), &runout, backed, mask));
        if (mode == 1) {
          m.Next(300);
        } else {
          // The position is derived from the run-on: with 59 lines past the clearing point the
          // edge stands at 66832 - 59 = 66773. A failed feed leaves the tracked position alone,
          // because the edge was not located.
          if (m.Result() == 0) SetFeedPosition(kFeedLinePrintSensor - runout);
          *fed = 0;
          m.Next(kSeqStepEnd);
        }
        break;
      case 300: {
        uint32_t to_sensor = 0;
        // The second feed runs only around this move. It is switched off before the step ends,
        // whatever result the feed gave.
        FinishingParts().pfnDriveSecondFeed(true);
        m.SetResult(SeqFeedRamp(&g_AdPrintPosi, kFeedForward, count_mode, 1, kEdgeSearchLines, kErrorEdgeNotReached,
                                MmToLines(forward_mm), fed, &to_sensor, FeedMask(mask)));
        FinishingParts().pfnDriveSecondFeed(false);
        m.Next(400);
        break;
      }
      case 400:
        m.SetResult(FinishingParts().pfnSeqHome(mask));
        // A pending eject turns the step into a failure even when the homing itself went well.
        if (EjectPending()) m.SetResult(-1);
        m.Next(500);
        break;
      case 500:
        // The edge is now past the sensor by the lines fed. The 30 mm of the load feed are about
        // 354 lines, which gives 67186, still 69 lines short of the cut line.
        SetFeedPosition(kFeedLinePrintSensor + *fed);
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepCleanup: SeqPaperCleanup(m, mask); break;
      default: m.UnknownStep(); break;
    }
  });
}

// Finds the edge twice: a first alignment runs it 50 mm past the sensor, then the paper is backed
// off again and fed forward with the head/pinch at position 2. Only the second search sets the
// final position and fed_out, which stays 0 on failure.
int32_t SeqPositionPaperForPrint(uint32_t lines, uint32_t* fed_out, uint32_t mask) {
  *fed_out = 0;
  uint32_t backed = 0;
  uint32_t fed = 0;
  return RunSteps(100, kSeqStepCleanup, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqAlignPaperEdge(1, &backed, &fed, 50.0, 200.0, 1, mask));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqMoveHProll(kHProllHome, mask));
        m.Next(300);
        break;
      case 300: {
        // The back-off limit is a roller angle turned into steps and then into lines, the unit
        // SeqFeedRamp is given.
        const uint32_t limit = StepsToLines(LengthToRollerSteps(kPositionBackOffAngle));
        // Error code 0 is passed here because a failure is answered with an eject request instead.
        // The variables fed and backed are only scratch space in this call; step 500 writes them
        // again.
        if (SeqFeedRamp(&g_AdPrintPosi, kFeedBackward, 1, 0, limit, 0, MmToLines(kEdgeRunOutMm), &fed, &backed, mask) !=
            0) {
          CEventMng::RequestAction(kActionPaperEject);
          m.SetResult(-1);
        }
        m.Next(400);
        break;
      }
      case 400:
        m.SetResult(SeqMoveHProll(2, mask));
        m.Next(500);
        break;
      case 500: {
        // Ends `lines` beyond the sensor. With 423 lines the edge lands on 66832 + 423 = 67255,
        // the cut line.
        const int32_t result = SeqFeedRamp(&g_AdPrintPosi, kFeedForward, 0, 1, kEdgeSearchLines,
                                           kErrorPositionEdgeNotReached, lines, &fed, &backed, FeedMask(mask));
        m.SetResult(result);
        if (result == 0) {
          SetFeedPosition(kFeedLinePrintSensor + fed);
          *fed_out = fed;
        }
        m.Next(kSeqStepEnd);
        break;
      }
      case kSeqStepCleanup: SeqPaperCleanup(m, mask); break;
      default: m.UnknownStep(); break;
    }
  });
}

// On success the head/pinch stays at position 1, and the next sequence has to move it. Only the
// clean-up step homes it.
int32_t SeqSkewCorrectionFeed(uint32_t angle, uint32_t mask) {
  return RunSteps(100, kSeqStepCleanup, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqMoveHProll(1, mask));
        m.Next(200);
        break;
      case 200:
        FinishingParts().pfnDriveSecondFeed(true);
        // Adds the stop at a paper end but, unlike FeedMask, keeps the caller's host-pump bit.
        m.SetResult(
            SeqFeedSteps(static_cast<int32_t>(LengthToRollerSteps(angle)), 1, kProfileFeed, mask | kSeqAbortPaperEnd));
        FinishingParts().pfnDriveSecondFeed(false);
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepCleanup:
        // The shared clean-up already names the end step; the finishing unit is homed after it
        // within the same step, and that result is not stored.
        SeqPaperCleanup(m, mask);
        FinishingParts().pfnSeqHome(mask);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// With the slitter the path is 100, 150, 200, 250, 260, 300, 500 and then 600 to 810, which pull
// the piece clear and home the blades. Without it the path is 100, 200, 300, 500 and the end.
int32_t SeqSlitAndCut(uint32_t distance, uint32_t mask) {
  return RunSteps(100, kSeqStepCleanup, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqMoveHProll(2, mask));
        m.Next(kHasSlitter ? 150 : 200);
        break;
      case 150:
        m.SetResult(FinishingParts().pfnSeqLowerPinch(mask));
        m.Next(200);
        break;
      case 200:
        FinishingParts().pfnDriveSecondFeed(true);
        m.SetResult(
            SeqFeedToLine(kFeedLineCutter, distance, 0, kHasSlitter ? kProfileSlit : kProfileFeed, FeedMask(mask)));
        FinishingParts().pfnDriveSecondFeed(false);
        m.Next(kHasSlitter ? 250 : 300);
        break;
      case 250:
        m.SetResult(FinishingParts().pfnSeqHomeBladesIfFiveInch(mask));
        m.Next(260);
        break;
      case 260: {
        // The count starts at 0 and the check is compiled only for slitter models, so without a
        // slitter this step cannot fail.
        uint32_t failed = 0;
        if constexpr (kHasSlitter) FinishingParts().pfnCheckSlitterSensorsCovered(&failed);
        if (failed != 0) m.SetResult(-1);
        m.Next(300);
        break;
      }
      case 300:
        // The finishing unit goes home before the cutter runs, and an eject requested meanwhile
        // fails the step ahead of the cut.
        m.SetResult(FinishingParts().pfnSeqHome(mask));
        if (EjectPending()) m.SetResult(-1);
        m.Next(500);
        break;
      case 500: {
        const int32_t result = SeqCutterCut(kCutterModeCut, 1, mask);
        m.SetResult(result);
        // Only a good cut is counted. The cut makes a new leading edge at the cut line, so the
        // tracked position is set to kFeedLineCutter.
        if (result == 0) {
          CounterByNumber(kCounterCut)->Increment();
          RefreshStatusCounters();
          SetFeedPosition(kFeedLineCutter);
        }
        m.Next(kHasSlitter ? 600 : kSeqStepEnd);
        break;
      }
      case 600:
        m.SetResult(FinishingParts().pfnSeqLowerPinch(mask));
        m.Next(700);
        break;
      case 700:
        // The second feed works alone here, as the piece is already cut off. WaitMs gets no abort
        // mask, so the drive runs for the full 1000 ms before it is switched off.
        FinishingParts().pfnDriveSecondFeed(true);
        WaitMs(kPullClearMs);
        FinishingParts().pfnDriveSecondFeed(false);
        m.SetResult(FinishingParts().pfnSeqHome(mask));
        m.Next(800);
        break;
      case 800: {
        // Opposite of step 260: the slitter sensors must now be clear, which is checked before
        // step 810 homes the blades.
        uint32_t failed = 0;
        if constexpr (kHasSlitter) FinishingParts().pfnCheckSlitterSensorsClear(&failed);
        if (failed != 0) m.SetResult(-1);
        m.Next(810);
        break;
      }
      case 810:
        m.SetResult(FinishingParts().pfnSeqHomeBlades(mask));
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepCleanup:
        SeqPaperCleanup(m, mask);
        FinishingParts().pfnSeqHome(mask);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqCutAtCutLine(uint32_t mask) {
  // The feed is held before the cutter starts, and this function does not release the hold itself
  // on either result.
  g_StpFeed.SetHold(1);
  const int32_t result = SeqCutterCut(1, 1, mask);
  if (result == 0) {
    g_FeedPosition.SetPosition(kFeedLineCutter);
    CounterByNumber(kCounterCut)->Increment();
  }
  return result;
}

// Clears the way for a feed. If the print-position sensor already sees paper, step 200 jumps to
// 1000; otherwise a 20-degree recovery feed tries to bring it there and step 500 looks again.
int32_t SeqFeedAndCut(uint32_t feed_5mm, uint32_t mask) {
  return RunSteps(100, kSeqStepCleanup, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        // Code 0 keeps the check silent; the missing paper is answered with an eject request and a
        // failed step.
        if (CheckPaperEndSensor(0) != 0) {
          m.SetResult(-1);
          CEventMng::RequestAction(kActionPaperEject);
        }
        m.Next(200);
        break;
      case 200: m.Next(CheckPrintPositionSensor(0) == 0 ? 1000 : 300); break;
      case 300:
        m.SetResult(SeqFeedByRollerAngle(kRecoveryFeedAngle, mask | kSeqAbortPaperEnd));
        m.Next(400);
        break;
      case 400:
        if (EjectPending()) m.SetResult(-1);
        m.Next(500);
        break;
      case 500: {
        // Found by the recovery feed: the jam is only recorded.
        const bool found = CheckPrintPositionSensor(0) == 0;
        g_cErrorStatus.Raise(kErrorNoPaperAfterRecovery, 1, found ? 1 : 0);
        if (!found) m.SetResult(-1);
        m.Next(1000);
        break;
      }
      case 1000:
        m.SetResult(SeqMoveHProll(3, mask));
        // Step 1100 follows directly when there is no slitter, or when the blades are home and the
        // printer is not in ribbon set-up. Blades at home during ribbon set-up still go through
        // 1050 and 1060. The slitter test comes first, so the blade query is skipped on models
        // without one.
        m.Next(!kHasSlitter || (FinishingParts().pfnAreBladesHome() &&
                                GetStatusItem(kStatusItemPrinterStatus) != kStatusRibbonSetup)
                   ? 1100
                   : 1050);
        break;
      case 1050:
        if constexpr (kHasSlitter) m.SetResult(FinishingParts().pfnSeqFeedBackOffSlitterIn(mask));
        m.Next(1060);
        break;
      case 1060:
        m.SetResult(FinishingParts().pfnSeqHomeBlades(mask));
        m.Next(1100);
        break;
      case 1100:
        // Only the exact value 1 feeds on: the paper load passes 1, while the trim, the reload and
        // the precut pass 0.
        if (feed_5mm == 1) m.SetResult(SeqFeedMm(kEdgeRunOutMm, 1, kProfileFeed, mask));
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepCleanup: SeqPaperCleanup(m, mask); break;
      default: m.UnknownStep(); break;
    }
  });
}

namespace {

// One trimmed piece: skew correction, the edge backed off the sensor, the
// cut. The first lines of the pieces are the paper the sensor check found.
int32_t TrimOnePiece(uint32_t piece_lines, bool second_piece, uint32_t mask) {
  const uint32_t angle = static_cast<uint32_t>(SettingValue(kSettingSkewAngle));
  if (SeqSkewCorrectionFeed(angle, mask) != 0) return -1;
  if (SeqFeedAndCut(0, mask) != 0) return -1;
  // The back-off must undo the whole skew feed, so its length is rounded to the nearest mm and 50
  // mm are added: a feed of 120.4 mm gives 170, one of 120.6 mm gives 171.
  const uint32_t back_limit_mm =
      static_cast<uint32_t>(LinesToMm(static_cast<int32_t>(StepsToLines(LengthToRollerSteps(angle)))) + 0.5) + 50;
  uint32_t backed = 0;
  uint32_t fed = 0;
  if (SeqAlignPaperEdge(0, &backed, &fed, kEdgeRunOutMm, back_limit_mm, 1, mask) != 0) return -1;
  // Nothing backed means the sensor was clear from the start, so no paper lay over it and there is
  // nothing to cut.
  if (backed == 0) {
    g_cErrorStatus.Raise(kErrorTrimNoPaper, 0, 0);
    return -1;
  }
  // The self-diagnosis checks the blades on the trim.
  constexpr int32_t kDiagnosisSlit = 622;
  // Only the piece with index 1 moves the blades, so a trim of a single piece never does so here.
  if (kHasSlitter && second_piece && g_ucAutoDiagRunning != 0 &&
      FinishingParts().pfnSeqMoveBlades(kDiagnosisSlit, kDiagnosisSlit, mask) != 0) {
    return -1;
  }
  return SeqSlitAndCut(piece_lines, mask);
}

}  // namespace

// A count of 0 runs the two checks and feeds nothing, which also keeps the division below from
// dividing by zero.
int32_t SeqFeedLengthAndCut(double total_mm, uint32_t count, uint32_t position_first, uint32_t mask) {
  int32_t result = CheckPrintPositionSensor(0x5004);
  if (result == 0) result = CheckHProllAtPrintPosition(0x5023);
  if (result == 0 && count != 0) {
    uint32_t fed = 0;
    if (position_first == 1) result = SeqPositionPaperForPrint(kSensorToCutterLines, &fed, mask);
    // Short pieces are raised to the minimum, so the total can grow: 577.06 mm in 13 pieces would
    // give 524 lines each, but 47 mm are 555 lines, so 13 pieces of 555 are cut.
    const uint32_t piece_lines = std::max(MmToLines(total_mm) / count, MmToLines(kMinPieceMm));
    // The first failed piece ends the loop, and the pieces already cut stay counted.
    for (uint32_t piece = 0; result == 0 && piece < count; ++piece) {
      result = TrimOnePiece(piece_lines, piece == 1, mask);
    }
  }
  if (result != 0) HomeAndStopAll(mask);
  return result;
}

int32_t SeqHProllFeedCutCycle(uint32_t mask) {
  // Each step: an optional pause, then the head/pinch move or the feed.
  constexpr uint32_t kCyclePauseMs = 100;
  // Negative, so that it cannot be mistaken for one of the head/pinch positions 0, 1 and 4 in the
  // table.
  constexpr int32_t kFeedAndCut = -1;
  // One row per step: its number, its successor, whether a pause comes first, and the target
  // position or kFeedAndCut. A new step needs a row whose number an earlier row names in ulNext.
  struct SCycleStep {
    uint32_t ulStep;
    uint32_t ulNext;
    bool bPause;
    int32_t lTarget;
  };
  static const SCycleStep kCycle[] = {
      {100, 200, false, 0},  {200, 1000, false, 1}, {1000, 1100, true, kFeedAndCut},
      {1100, 2000, true, 4}, {2000, 2100, true, 1}, {2100, kSeqStepEnd, true, 0},
  };
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    const SCycleStep* row = nullptr;
    for (const SCycleStep& s : kCycle) {
      if (s.ulStep == m.Step()) row = &s;
    }
    if (row != nullptr) {
      if (row->bPause) SeqWaitMs(kCyclePauseMs, mask);  // its result is not kept
      m.SetResult(row->lTarget == kFeedAndCut ? SeqFeedAndCut(0, mask)
                                              : SeqMoveHProll(static_cast<uint32_t>(row->lTarget), mask));
      m.Next(row->ulNext);
    } else {
      m.UnknownStep();
    }
  });
}

// The 423 lines from sensor to cutter leave the edge on the cut line, ready for printing without a
// trim.
int32_t SeqPaperReloadFeed(uint32_t mask) {
  return CheckedFeed(0x5001, 0x5020, mask, [mask] {
    uint32_t fed = 0;
    return SeqPositionPaperForPrint(kSensorToCutterLines, &fed, mask);
  });
}

// The outputs are first written inside SeqAlignPaperEdge, so a failed check leaves the caller's
// values as they were.
int32_t SeqPaperTestFeed(uint32_t* backed, uint32_t* fed, uint32_t mask) {
  return CheckedFeed(0x5002, 0x5021, mask, [=] { return SeqAlignPaperEdge(1, backed, fed, 5.0, 200.0, 0, mask); });
}

int32_t SeqPaperLoadFeed(uint32_t mask) {
  uint32_t backed = 0;
  uint32_t fed = 0;
  const int32_t result =
      CheckedFeed(0x5005, 0x5024, mask, [&] { return SeqAlignPaperEdge(1, &backed, &fed, 30.0, 200.0, 0, mask); });
  // On success too: the paper stands, the mechanism rests.
  if (result == 0) HomeAndStopAll(mask);
  return result;
}

int32_t SeqPaperEject(uint32_t mask) {
  // The tracked position is dropped before anything moves, so it is gone even when the eject fails
  // partway.
  g_FeedPosition.Reset();
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_cLcd.WriteText("Paper Ejecting  ", 0, 16);
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqMoveHProll(1, mask));
        m.Next(kHasSlitter ? 250 : 300);
        break;
      case 250:
        m.SetResult(FinishingParts().pfnSeqLowerPinch(mask));
        m.Next(300);
        break;
      case 300:
        m.SetResult(SeqRibbonTension(kTensionMs, kErrorEjectTension, mask));
        m.Next(400);
        break;
      case 400:
        FinishingParts().pfnDriveSecondFeed(true);
        // The mask goes in unchanged, without the paper-end stop that FeedMask would add.
        m.SetResult(SeqFeedLines(kEjectLines, 0, kProfileFeed, mask));
        FinishingParts().pfnDriveSecondFeed(false);
        m.Next(500);
        break;
      case 500:
        m.SetResult(SeqMoveHProll(kHProllHome, mask));
        m.Next(kHasSlitter ? 600 : kSeqStepEnd);
        break;
      case 600:
        m.SetResult(FinishingParts().pfnSeqHome(mask));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t PaperEjectFromMenu() {
  const int32_t result = SeqPaperEject(kSeqAbortHostPump);
  // Runs on both results; a failure additionally goes through StopAllAndHome.
  StopAllActuators();
  if (result != 0) StopAllAndHome();
  return result;
}

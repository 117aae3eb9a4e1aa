/*
 * Loads or reloads paper through one shared step machine, SeqSetPaper, which takes the differing
 * middle feed as a callable. The flag is set first, the path is cleared, the callable positions or
 * trims the paper, and the tail aligns the edge and registers the ribbon. The tail is also offered
 * on its own, so other sequences can reuse it.
 */
#include "firmware/sequence/paper_load.h"

#include "firmware/core/parameter_table.h"
#include "firmware/mechanism/feed_conv.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/sequence_actions.h"

namespace {

constexpr uint32_t kMarkMode = 84;
constexpr uint32_t kWindMode = 49;
constexpr double kRegisterBackMm = 100.0;
constexpr double kRegisterOnMm = 10.0;

// Converts mm to feed lines and those to encoder counts, the unit SeqRibbonDriveLength is given.
uint32_t RibbonCounts(double mm) {
  uint32_t counts = 0;
  g_cRibbonDrive.LengthToEncoderCounts(MmToLines(mm), &counts);
  return counts;
}

// The load and the reload: flag 1, the paper to the print position, the
// sequence's own feed, then the tail that sets the flag back to 0.
template <class Feed>
int32_t SeqSetPaper(uint32_t feed_5mm, uint32_t mask, Feed feed) {
  return RunSteps(100, kSeqStepCleanup, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetPaperFlag(kPaperFlagSetting);
        m.SetResult(SeqFeedAndCut(feed_5mm, mask));
        m.Next(200);
        break;
      case 200:
        m.SetResult(feed());
        m.Next(300);
        break;
      case 300: {
        // The flag follows the paper alone: it returns to 0 once the paper feed has succeeded,
        // even if the ribbon registration then fails the step. After a failed paper feed it stays
        // 1.
        int32_t fed = -1;
        m.SetResult(FeedAndRegisterRibbon(&fed, mask));
        if (fed == 0) SetPaperFlag(kPaperFlagReady);
        m.Next(kSeqStepEnd);
        break;
      }
      case kSeqStepCleanup:
        SeqPaperCleanup(m, mask);
        StopAllActuators();
        break;
      default: m.UnknownStep(); break;
    }
  });
}

}  // namespace

int32_t RegisterRibbonAfterFeed(uint32_t mask) {
  // The chain stops at the first failure, so no later ribbon move starts from an unknown place.
  // Rewinding 100 mm and winding on 10 mm leaves the ribbon 90 mm before the mark.
  const bool registered =
      SeqRibbonMarkSearch(kMarkMode, mask, 0, 1, 0) == 0 &&
      SeqRibbonDriveLength(kMarkMode, kRibbonRewind, RibbonCounts(kRegisterBackMm), mask, 1, 0) == 0 &&
      SeqWaitMs(50, mask) == 0 &&
      SeqRibbonDriveLength(kWindMode, kRibbonWindOn, RibbonCounts(kRegisterOnMm), mask, 1, 0) == 0 &&
      SeqWaitMs(100, mask) == 0;
  if (registered) return 0;
  StopAllActuators();
  return -1;
}

int32_t FeedAndRegisterRibbon(int32_t* feed_result, uint32_t mask) {
  *feed_result = SeqPaperLoadFeed(mask) == 0 ? 0 : -1;
  // The return value covers both halves, while feed_result tells them apart: a good feed with a
  // failed registration returns -1 with feed_result 0.
  if (*feed_result == 0 && RegisterRibbonAfterFeed(mask) == 0) return 0;
  StopAllActuators();
  return -1;
}

int32_t SeqPaperLoad(uint32_t mask) {
  return SeqSetPaper(1, mask, [mask] {
    // The setting is read when step 200 runs. Four pieces, for example, are about 144 mm each.
    const uint32_t pieces = static_cast<uint32_t>(SettingValue(kSettingSkewCorrNum));
    return SeqFeedLengthAndCut(kLoadTrimMm, pieces, 1, mask);
  });
}

int32_t SeqPaperReload(uint32_t mask) {
  return SeqSetPaper(0, mask, [mask] { return SeqPaperReloadFeed(mask); });
}

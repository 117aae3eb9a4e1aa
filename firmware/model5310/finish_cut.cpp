/*
 * Cuts one segment through a step machine and, as a separate call, moves a short last piece on.
 * The order of the steps matters: the head roller is set before the feed brings the paper to the
 * cutter, and the cut follows the feed. Both functions add the paper-end abort to the caller's
 * mask, the extra feed only for long prints.
 */
#include "firmware/model5310/finish_cut.h"

#include "firmware/core/parameter_table.h"
#include "firmware/core/print_size_table.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/paper_feed.h"

namespace {

constexpr uint32_t kProfileToCut = 9;
constexpr uint32_t kProfileFeed = 5;
// Prints longer than this past the largest length need the paper-end check.
constexpr uint32_t kPaperEndCheckLines = 422;
constexpr uint32_t kLengthBase = 1297;

}  // namespace

int32_t SeqFinishCut(uint32_t distance, uint32_t mask) {
  const auto at_end = [&] { g_StpFeed.SetHold(0); };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqMoveHProll(2, mask));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqFeedToLine(kFeedLineCutter, distance, 0, kProfileToCut, mask | kSeqAbortPaperEnd));
        m.Next(400);
        break;
      case 400: {
        const int32_t result = SeqCutAtCutLine(mask);
        m.SetResult(result);
        m.Next(kSeqStepEnd);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

int32_t ExtraFeedAfterLastCut(uint32_t distance, uint32_t mask) {
  // Both bounds are exclusive, so a piece of exactly 47 mm or 80 mm gets no feed and counts as
  // success.
  if (distance <= MmToLines(47.0) || distance >= MmToLines(80.0)) return 0;
  const uint32_t max_length = g_cPrintSizeTable.GetMaxLength();
  // The first test keeps the unsigned subtraction from wrapping. The abort applies above 1297 +
  // 422: a maximum length of 1719 leaves the mask alone, 1720 adds it.
  if (max_length > kLengthBase && max_length - kLengthBase > kPaperEndCheckLines) mask |= kSeqAbortPaperEnd;
  return SeqFeedLines(static_cast<int32_t>(MmToLines(36.0)), 0, kProfileFeed, mask) != 0 ? -1 : 0;
}

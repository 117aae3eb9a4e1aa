// The 5310's finishing: no slitter, no waste, no second feed; the sheet's
// segments are cut one after the other, then the extra feed.
#include "firmware/sequence/finishing.h"

#include "firmware/core/print_log.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5310/finish_cut.h"

// With no blades to hold, move or check, the empty bodies and the 0 results let the caller carry
// on as after a successful stage.
void HoldFinishingForJob() {}

void StartFinishingForPrint() {}

void SettleFinishing() {}

void EndFinishingJob() {}

void StartFinishingSheet(const SPrintPageRecord&) {}

void ApplyFinishingCommand(const SPrintPageRecord&) {}

void PrepareFinishingForPage(const SPrintPageRecord&) {}

int32_t SeqFinishAfterSheet(uint32_t) { return 0; }

int32_t SeqFinishAtJobEnd(uint32_t) { return 0; }

bool IsPaperAtFinishingExit() { return false; }

int32_t SeqPrepareFinishingForPlane(const SPrintPageRecord&, uint32_t, uint32_t, uint32_t) { return 0; }

// The started flag stays as the caller passed it, because no blade move begins here.
void StartFinishingDuringPlane(const SPrintPageRecord&, uint32_t, uint32_t, bool*) {}

int32_t CheckFinishingMoves() { return 0; }

int32_t SeqHomeFinishingAfterPlane(uint32_t, uint32_t) { return 0; }

int32_t CheckFinishingSensorsOnReturn() { return 0; }

bool IsPanoramaContinuing() { return false; }

int32_t SeqMoveFinishingForPanorama(const SPrintPageRecord&, uint32_t) { return 0; }

// Cuts segments 1 to count - 1 in a loop over steps 300 to 500. With a count of 3, i = 1 is cut
// and 2 < 3 returns to step 300, then i = 2 is cut and 3 >= 3 leads to the extra feed and the end.
int32_t SeqFinishPage(const SPrintPageRecord&, uint32_t mask) {
  const uint32_t start_ms = g_cMsTimeBase.GetTickMs();
  // These live outside the step function because each step is a separate call of it: the length
  // set in step 300 is used in steps 400 and 500.
  uint32_t i = 0, count = 0, length = 0;
  const auto at_end = [&] {
    LogControlU16(kLogSlittingMs, g_cMsTimeBase.ElapsedMs(start_ms, g_cMsTimeBase.GetTickMs()));
    g_StpFeed.SetHold(0);
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetPrintStatus(kStatusSlitting);
        m.Next(200);
        break;
      case 200:
        i = 0;
        count = CutCount();
        m.Next(300);
        break;
      case 300:
        i += 1;
        // A refused segment ends the page here, without a cut or the extra feed.
        m.Next(CutSegmentLength(i, count, &length) ? 400 : kSeqStepEnd);
        break;
      case 400:
        m.SetResult(SeqFinishCut(length, mask));
        m.Next(500);
        break;
      case 500:
        if (i + 1 >= count) {
          m.SetResult(ExtraFeedAfterLastCut(length, mask));
          m.Next(kSeqStepEnd);
        } else {
          m.Next(300);
        }
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqParkFinishing(uint32_t) { return 0; }

/*
 * Judges from the supply roll and the tag's count whether the ribbon is nearly used up, and winds
 * it on in a polled step machine to see whether it stalls. The two are independent here: the drive
 * does not make the near-end check itself, so the caller decides when it is due.
 */
#include "firmware/sequence/ribbon_end.h"

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"

namespace {

constexpr uint32_t kNearEndRoll = 33;  // mm and below
constexpr uint32_t kNearEndPercent = 3;
constexpr uint32_t kRibbonEndDriveMode = 49;
constexpr uint32_t kErrorRibbonEnd = 0x8122;
// Status-part offset of the print log.
constexpr uint32_t kLogRibbonPercent = 20;

}  // namespace

uint32_t SupplyRollSize() {
  uint32_t size = 0;
  if (g_pCurRollModel != nullptr) g_pCurRollModel->GetRollSize(0, &size);
  return size;
}

bool IsRibbonNearEnd() {
  if constexpr (kHasRibbon7000Mode) {
    if (Ribbon7000Media().pfnIsMedia()) return false;
  }
  uint32_t capacity = 0;
  uint32_t percent = 0;
  bool low = false;
  if (g_cRftagMng.getCapacity(&capacity) == 0 && capacity != 0) {
    // Rounded to the nearest percent: 17 of 700 gives 2 and is low, 18 of 700 gives 3 and is not.
    percent = (g_cRftagMng.getRemaining() * 1000 / capacity + 5) / 10;
    low = percent < kNearEndPercent;
  }
  LogStatusU8(kLogRibbonPercent, percent);
  // Without a roll model the size is 0, which counts as near the end whatever the tag says.
  return SupplyRollSize() <= kNearEndRoll || low;
}

int32_t SeqDriveToRibbonEnd(uint32_t mask) {
  const auto at_end = [&] { g_cRibbonDrive.Stop(0, 0); };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        uint32_t counts = 0;
        g_cRibbonDrive.LengthToEncoderCounts(MmToLines(54.74), &counts);
        g_cRibbonDrive.SetTargetFromEncoder(counts);
        m.SetResult(g_cRibbonDrive.Start(kRibbonEndDriveMode, kRibbonWindOn));
        m.Next(200);
        break;
      }
      case 200: {
        uint32_t reached = 0;
        if (g_cRibbonDrive.PollTarget(1, &reached, kErrorRibbonEnd) != 0) {
          uint32_t found = 0;
          g_cErrorStatus.IsGroupSet(kErrorRibbonEnd, &found);
          // The setting is written only if the ribbon-end error group is set; another poll failure
          // gives -1 alone.
          if (found != 0) SettingByNumber(kSettingIsDetected)->Set(1);
          m.SetResult(-1);
        }
        m.Next(reached != 0 ? kSeqStepEnd : 200);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

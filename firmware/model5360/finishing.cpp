// The 5360's finishing: the sheet slit and cut, the blades parked, the slit
// waste knocked into the trim tray, paper at the slitter exit watched.
#include "firmware/sequence/finishing.h"

#include <cstring>

#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/core/print_page_record.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/page_queue.h"
#include "firmware/model5360/print_options.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slit_waste.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_sequences.h"
#include "firmware/model5360/slitting_print.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/paper_precut.h"
#include "firmware/sequence/print_sequences.h"
#include "platform/kernel/crt.h"

FW_RAM uint8_t g_ucPanoramaContinue;

namespace {

struct SSheetSlitCommands {
  uint32_t ulImages;
  SPackedSlitterCommand asCommands[3];
};

// The slit commands of the sheet's images, in the order the sheet leaves.
SSheetSlitCommands SheetSlitCommands(const SPrintPageRecord& page) {
  SSheetSlitCommands sheet = {};
  if (IsComboQueueCurrent()) {
    const SComboSlot& combo = page.m_sCombo;
    sheet.ulImages = combo.ucImages;
    static constexpr uint32_t kOrder3[3] = {2, 1, 0};
    static constexpr uint32_t kOrder2[3] = {1, 0, 2};
    static constexpr uint32_t kOrder1[3] = {0, 1, 2};
    const uint32_t* order = combo.ucImages == 3 ? kOrder3 : combo.ucImages == 2 ? kOrder2 : kOrder1;
    for (uint32_t i = 0; i < 3; ++i) sheet.asCommands[i] = PackComboSlitter(combo.asSlitter[order[i]]);
  } else {
    const SPageDataHeader& header = PageHeader(page);
    sheet.ulImages = header.ucImages;
    for (uint32_t i = 0; i < 3; ++i) std::memcpy(sheet.asCommands[i].aucBytes, header.aucSlitterCommands[i], 8);
  }
  return sheet;
}

uint32_t PaperWidth(const SPrintPageRecord& page) { return page.m_pSize->aulWords[kSizeWordWidth]; }

constexpr uint32_t kOvercoat = 3;

constexpr uint32_t kErrorSlitterInUncovered = 0x5880;
constexpr uint32_t kErrorSlitterOutUncovered = 0x58C0;

bool SensorSeesPaper(CAdSensor& sensor) {
  uint32_t level = 0;
  return sensor.GetLevel(&level) == 0 && level == 1;
}

}  // namespace

void HoldFinishingForJob() { g_StpSlitter.SetHold(1); }

void StartFinishingForPrint() {
  g_StpSlitter.SetHold(1);
  ResetKnockCount();
}

void SettleFinishing() { SettleSlitters(); }

void EndFinishingJob() { g_ucSlittingDone = 0; }

void StartFinishingSheet(const SPrintPageRecord& page) {
  ResetKnockLength();
  g_ucPanoramaContinue = g_ucPanoramaPage != 0 && page.m_ucPanel != 0 ? 1 : 0;
  if (g_ucPanoramaPage != 0) SuspendKnock();
}

void ApplyFinishingCommand(const SPrintPageRecord& page) { ApplySlitterCommand(page); }

void PrepareFinishingForPage(const SPrintPageRecord& page) {
  ApplySlitterCommand(page);
  if (g_ucSlitCommandChanged != 0 && IsRealignEnabled()) g_usJobPrintCount = 0;
  RestoreKnock();
}

// The slitters parked when a knock is due, the knock, and paper left at the
// slitter exit reported.
int32_t SeqFinishAfterSheet(uint32_t mask) {
  const bool due = IsKnockCycleDue();
  if (due && SeqFinishSlitting(mask) != 0) return -1;
  if (KnockIfDue() != 0) return -1;
  if (due && g_ucPanoramaPage == 0) CheckPaperAtSlitterExit(1);
  return 0;
}

// The slitters parked, a knock unless the last sheet had one, and paper
// left at the slitter exit reported.
int32_t SeqFinishAtJobEnd(uint32_t mask) {
  int32_t result = SeqFinishSlitting(mask);
  if (result == 0 && WasKnocked() == 0) {
    if (KnockNow() != 0) {
      result = -1;
    } else {
      CheckPaperAtSlitterExit(1);
    }
  }
  RestoreKnock();
  return result;
}

bool IsPaperAtFinishingExit() { return g_cCondMonitor.IsPaperAtSlitterExit() != 0; }

// In 5-inch mode: before the first plane the blades left at their slits go
// home; before the overcoat they wait at the slit positions of the coming
// cut (not while a panorama has panels to come).
int32_t SeqPrepareFinishingForPlane(const SPrintPageRecord& page, uint32_t plane, uint32_t paper_width, uint32_t mask) {
  if (plane == 0 && IsFiveInchMode() && g_ucSlittingDone != 0) return SlittersToHomeIfFiveInch(mask);
  if (plane == kOvercoat && IsFiveInchMode() &&
      !(IsPanoramaSheet(page) && page.m_ucPanel + 1u < PageHeader(page).ucSheetKind)) {
    SlitterCommandFromHost command = {};
    PrepareSlitWasteCut(&command, page);
    const int32_t width = static_cast<int32_t>(paper_width);
    if (NeedsLeftSlit(width, command)) g_cSlitterL.SetState(kSlitterAtSlit);
    if (NeedsRightSlit(width, command)) g_cSlitterR.SetState(kSlitterAtSlit);
    return SeqMoveSlitters(0, 0, 0, 0, mask);
  }
  return 0;
}

// Once the paper has left the slitter entry: during the overcoat the blades
// start to the coming cut, during the first plane after a slit sheet the
// right blade sweeps out.
void StartFinishingDuringPlane(const SPrintPageRecord& page, uint32_t plane, uint32_t paper_width, bool* started) {
  if (*started || SensorSeesPaper(g_AdSlitterIn)) return;
  if (plane == kOvercoat && !IsPanoramaSheet(page)) {
    *started = true;
    SlitterCommandFromHost command = {};
    PrepareSlitWasteCut(&command, page);
    StartSlittersForCommand(static_cast<int32_t>(paper_width), command);
  } else if (plane == 0 && g_ucSlittingDone != 0) {
    *started = true;
    g_ucSlittingDone = 0;
    StartRightSlitterToMax();
  }
}

int32_t CheckFinishingMoves() { return CheckSlitters(); }

int32_t SeqHomeFinishingAfterPlane(uint32_t plane, uint32_t mask) {
  return IsFiveInchMode() && plane != kOvercoat ? SeqSlittersToHome(mask) : 0;
}

// Paper under the slitter sensors that the returned paper reaches.
int32_t CheckFinishingSensorsOnReturn() {
  uint32_t position = 0;
  g_FeedPosition.GetPosition(&position);
  if (position >= kFeedLineSlitterIn + MmToLines(10.0) && !SensorSeesPaper(g_AdSlitterIn)) {
    g_cErrorStatus.Raise(kErrorSlitterInUncovered, 0, 0);
    return -1;
  }
  if (position >= kFeedLineSlitterOut + MmToLines(10.0) && !SensorSeesPaper(g_AdSlitterOut)) {
    g_cErrorStatus.Raise(kErrorSlitterOutUncovered, 0, 0);
    return -1;
  }
  return 0;
}

bool IsPanoramaContinuing() { return g_ucPanoramaContinue != 0; }

// A panorama sheet: the blades to the slit-waste cut before it leaves.
int32_t SeqMoveFinishingForPanorama(const SPrintPageRecord& page, uint32_t mask) {
  SlitterCommandFromHost command = {};
  PrepareSlitWasteCut(&command, page);
  return MoveSlittersForCommand(static_cast<int32_t>(PaperWidth(page)), command, mask);
}

int32_t SeqFinishPage(const SPrintPageRecord& page, uint32_t mask) {
  const SSheetSlitCommands sheet = SheetSlitCommands(page);
  const int32_t result = SeqSlitPage(sheet.ulImages, sheet.asCommands[0], sheet.asCommands[1], sheet.asCommands[2],
                                     PaperWidth(page), mask, page);
  if (g_cSlitterL.GetState() != kSlitterHome) g_ucSlittingDone = 1;
  return result;
}

int32_t SeqParkFinishing(uint32_t mask) {
  SetSlitterGuards(0);
  const int32_t result = SeqSlittersToHome(mask);
  SetSlitterGuards(1);
  RaiseSlitterErrors();
  return result;
}

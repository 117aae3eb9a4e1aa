// The action bodies of the paper sequences, apart from the sequences
// themselves: the state machine's action table is their only caller.
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/paper_load.h"
#include "firmware/sequence/paper_precut.h"
#include "firmware/sequence/paper_rollback.h"
#include "firmware/sequence/sequence_actions.h"

namespace {

constexpr uint32_t kStatusPaperAction = 0x33;
constexpr uint32_t kStatusPrompt = 0x35;
constexpr uint32_t kErrorTakeOutPaper = 0x8200;
constexpr uint32_t kErrorPaperRolledBack = 0x8223;

SActionFrame PaperFrame(uint32_t action, const char* panel_line, int32_t (*sequence)(uint32_t)) {
  return SActionFrame{action, kStatusPaperAction, panel_line, sequence, kSeqAbortDefault, nullptr, false};
}

// A cutter whose side is unknown is homed with a traverse first.
int32_t CutIfCutterSideUnknown() {
  uint32_t side = kCutterUnknown;
  g_cCutter.GetPosition(&side);
  if (side != kCutterUnknown) return 0;
  return SeqCutterCut(kCutterModeHome, 1, kSeqAbortDefault);
}

}  // namespace

int32_t ActionPaperReload() {
  return RunActionFrame(PaperFrame(kActionPaperReload, "Paper Reloading ", SeqPaperReload));
}

// The take-out request stands whatever the movement did.
int32_t ActionPaperEject() {
  const int32_t result = RunActionFrame(PaperFrame(kActionPaperEject, nullptr, SeqPaperEject));
  g_cErrorStatus.Raise(kErrorTakeOutPaper, 0, 0);
  SetPaperFlag(kPaperFlagEjected);
  return result;
}

int32_t ActionPaperLoad() {
  int32_t result = ActionRibbonInitial();
  if (result == 0) result = CutIfCutterSideUnknown();
  if (result != 0) {
    CEventMng::ClearAction(kActionPaperLoad);
    return result;
  }
  return RunActionFrame(PaperFrame(kActionPaperLoad, "Paper Loading   ", SeqPaperLoad));
}

int32_t ActionPaperPrecut() {
  return RunActionFrame(PaperFrame(kActionPaperPrecut, "Paper Precut    ", SeqPaperPrecut));
}

// Asked first; only Enter moves the paper, and then the printer waits for
// new paper whatever the movement did.
int32_t ActionPaperRollback() {
  const uint32_t status = GetStatusItem(kStatusItemPrinterStatus);
  SetStatusItem(kStatusItemPrinterStatus, kStatusPrompt, 1);
  int32_t result = 0;
  if (RollbackPrompt("Rollback OK ?   ") == kKeyEnter) {
    SetStatusItem(kStatusItemPrinterStatus, kStatusPaperAction, 1);
    result = SeqPaperRollback(kSeqAbortDefault);
    StopAllActuators();
    if (result != 0) StopAllAndHome();
    g_cErrorStatus.Raise(kErrorPaperRolledBack, 0, 0);
    SetPaperFlag(kPaperFlagRolledBack);
  } else {
    SetStatusItem(kStatusItemPrinterStatus, status, 1);
  }
  CEventMng::ClearAction(kActionPaperRollback);
  return result;
}

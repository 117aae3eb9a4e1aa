/*
 * Gives each device state its entry work and its set of allowed actions, and maps error classes to
 * states. Run calls Enter on every pass, so each Enter tests IsEntered and does its work once per
 * change of state. MarkEntered closes an open job and resets the fan override, while RecordEntry
 * keeps both; the choice between them is part of each state's behaviour. FindClassState turns an
 * error class into a state object by way of the serials, which depend on the order of
 * construction.
 */
#include "firmware/core/event_states.h"

#include "firmware/core/error_status.h"
#include "firmware/core/print_data_mng.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/status_items.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/sequence/component_timing.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"

// The order of these lines does not set the serials. They come from the order in which
// RunStaticInitialisation constructs the objects.
FW_OBJECT(CEventMngReadyB, g_cEventMngReadyB);
FW_OBJECT(CEventMngReadyA, g_cEventMngReadyA);
FW_OBJECT(CEventMngPreReady, g_cEventMngPreReady);
FW_OBJECT(CEventMngNoPaper, g_cEventMngNoPaper);
FW_OBJECT(CEventMngNoRibbon, g_cEventMngNoRibbon);
FW_OBJECT(CEventMngMediaIncorr, g_cEventMngMediaIncorr);
FW_OBJECT(CEventMngJam, g_cEventMngJam);
FW_OBJECT(CEventMngCoverOpen, g_cEventMngCoverOpen);
FW_OBJECT(CEventMngCoverCloseErr, g_cEventMngCoverCloseErr);
FW_OBJECT(CEventMngHError, g_cEventMngHError);
FW_OBJECT(CEventMngMError, g_cEventMngMError);
FW_OBJECT(CEventMngPapRemove, g_cEventMngPapRemove);

namespace {

constexpr uint32_t kPreheatReadyMode = 0;
constexpr uint32_t kHeadPageIncomplete = 1;

// Allowed actions.
constexpr uint32_t kReadyBActions[] = {kActionHostPrintJob, kActionPaperEject};
// The host print job is not in this list but in that of ready B, so such a request stays pending
// while ready A is current.
constexpr uint32_t kReadyAActions[] = {
    kActionSystemReset, kActionServiceMenu, kActionDataLoad,       kActionThvAutoTuning,  kActionSelfDiagnosis,
    kActionStatusPrint, kActionPaperEject,  kActionPaperPrecut,    kActionPaperRollback,  kActionPrint,
    kActionAutoRewind,  kActionLedBlink,    kActionToneDataUpdate, kActionToneCurveReset,
};
// Holds the three actions that RequestStartupActions can ask for: mechanism, ribbon and paper
// reload.
constexpr uint32_t kPreReadyActions[] = {
    kActionSystemReset,   kActionThvAutoTuning, kActionSelfDiagnosis, kActionColorSensorCalib, kActionMechaInitialize,
    kActionRibbonInitial, kActionPaperReload,   kActionPaperEject,    kActionPaperLoad,
};
// Errors that keep the service actions.
constexpr uint32_t kServiceActions[] = {
    kActionSystemReset,   kActionServiceMenu, kActionDataLoad,       kActionThvAutoTuning,
    kActionSelfDiagnosis, kActionLedBlink,    kActionToneDataUpdate, kActionToneCurveReset,
};
// Media conditions: as above (and the slitter move, see below).
constexpr uint32_t kMediaActions[] = {
    kActionSystemReset,     kActionServiceMenu, kActionDataLoad,       kActionThvAutoTuning,  kActionSelfDiagnosis,
    kActionMechaInitialize, kActionLedBlink,    kActionToneDataUpdate, kActionToneCurveReset,
};

// Ready and the media conditions also allow the slitter move, where there is
// a slitter.
void EnableSlitterMove(CEventMng* state) {
  // Without a slitter the action table has no row for this id, so an enabled request would be
  // cleared without any work being done.
  if (kHasSlitter) state->EnableAction(kActionSlitterMove);
}

}  // namespace

// ---- entry work ----

void CEventMngReadyB::Enter() {
  if (!IsEntered()) RecordEntry();  // an open job stays open
}

void CEventMngReadyA::Enter() {
  if (IsEntered()) return;
  // Must come before RecordEntry, which overwrites the serial of the previous state.
  if (g_ulEnteredStateSerial == kStatePreReady) WriteComponentTimingLog();
  RecordEntry();  // a manual fan override stays
  // Run calls Enter before it looks for an action, so precut and rollback requests left from an
  // earlier state are dropped before they can run.
  ClearAction(kActionPaperPrecut);
  ClearAction(kActionPaperRollback);
  // RecordEntry does not close the job, so it is done here.
  g_ulJobOpen = 0;
  g_cPreheat.SetMode(kPreheatReadyMode);
  g_cPreheat.Check();
  if (g_cPrintSizeTable.IsCurrentListLatched() != 0) {
    // The paper size changed: pages made for the old size are dropped.
    g_pCurPrintDataMng->RetireBankPages();
    // A print request is dropped only if the page now at the head is incomplete; otherwise it
    // stays pending and can run in this same pass.
    if (g_pCurPrintDataMng->GetHeadPageState() == kHeadPageIncomplete) ClearAction(kActionPrint);
  }
  g_cPrintSizeTable.HoldCurrentList();
}

// Advances the preheat once per pass, also after an action. Completion is not acted on here.
void CEventMngReadyA::Poll() {
  uint32_t done = 0;
  g_cPreheat.Step(&done);
}

void CEventMngPreReady::Enter() {
  if (!IsEntered()) MarkEntered();
}

void CEventMngNoPaper::Enter() {
  if (IsEntered()) return;
  MarkEntered();
  // With a transfer kind set, the size list is left alone and the reset is noted in the flag. The
  // entry is already recorded, so later passes return at the top and do not try again.
  if (GetBulkTransferKind() != 0) {
    g_ulSizeResetPending = 1;
    return;
  }
  // The restriction is set to 0 before the list is selected, and the sizes are built last, from
  // that selection.
  g_cPrintSizeTable.SetRestriction(0);
  g_cPrintSizeTable.SelectList();
  g_cPrintSizeTable.BuildSizeList();
}

void CEventMngNoRibbon::Enter() {
  if (!IsEntered()) MarkEntered();
}

void CEventMngMediaIncorr::Enter() {
  if (!IsEntered()) MarkEntered();
}

void CEventMngJam::Enter() {
  if (!IsEntered()) MarkEntered();
}

void CEventMngCoverOpen::Enter() {
  if (IsEntered()) return;
  MarkEntered();
  // Reached once per entry, as later passes return above. The same holds for the cover close
  // error.
  StopAllActuators();
  RefreshStatusCounters();
}

void CEventMngCoverCloseErr::Enter() {
  if (IsEntered()) return;
  MarkEntered();
  StopAllActuators();
  RefreshStatusCounters();
}

void CEventMngHError::Enter() {
  if (!IsEntered()) MarkEntered();
}

void CEventMngMError::Enter() {
  if (!IsEntered()) MarkEntered();
}

void CEventMngPapRemove::Enter() {
  // Unlike the error states, this one keeps an open job and the fan override.
  if (!IsEntered()) RecordEntry();
}

// ---- allowed actions ----

void CEventMngReadyB::SetupActions() { EnableActions(kReadyBActions); }
void CEventMngReadyA::SetupActions() {
  EnableActions(kReadyAActions);
  EnableSlitterMove(this);
}
void CEventMngPreReady::SetupActions() { EnableActions(kPreReadyActions); }
void CEventMngNoPaper::SetupActions() {
  EnableActions(kMediaActions);
  EnableSlitterMove(this);
}
void CEventMngNoRibbon::SetupActions() {
  EnableActions(kMediaActions);
  EnableSlitterMove(this);
}
void CEventMngMediaIncorr::SetupActions() {
  EnableActions(kMediaActions);
  EnableSlitterMove(this);
}
void CEventMngJam::SetupActions() { EnableActions(kServiceAndInitActions); }
void CEventMngCoverOpen::SetupActions() { EnableActions(kServiceActions); }
void CEventMngCoverCloseErr::SetupActions() { EnableActions(kServiceAndInitActions); }
void CEventMngHError::SetupActions() { EnableActions(kServiceActions); }
void CEventMngMError::SetupActions() { EnableActions(kServiceActions); }
void CEventMngPapRemove::SetupActions() { EnableActions(kServiceAndInitActions); }

// Several classes may share a state: control and head voltage errors both lead to kStateHError.
// The search stops at kClassNone, so a new row must go above the last one.
const SErrorClassState g_sErrorClassStateTable[] = {
    {kClassControl, kStateHError},
    {kClassMecha, kStateMError},
    {kClassHeadVoltage, kStateHError},
    {kClassJam, kStateJam},
    {kClassPaper, kStateNoPaper},
    {kClassRibbonError, kStateNoRibbon},
    {kClassIncorrectRibbon, kStateMediaIncorr},
    {kClassNoRibbon, kStateNoRibbon},
    {kClassCoverCloseError, kStateCoverCloseErr},
    {kClassCoverOpen, kStateCoverOpen},
    // Without the trim tray this row is already the end.
    {kHasSlitter ? kClassTrimTrayFull : kClassNone, kHasSlitter ? kStateTrimTrayFull : kStateReadyB},
    {kClassNone, kStateReadyB},
};

// Returns 0 for a listed class. For kClassNone or an unknown class the search ends on the closing
// row, which gives ready B and -1. For example, kClassJam stops at the fourth row and gives the
// state with serial kStateJam.
int32_t FindClassState(uint32_t error_class, CEventMng** state) {
  const SErrorClassState* row = g_sErrorClassStateTable;
  while (row->ulClass != kClassNone && row->ulClass != error_class) ++row;
  *state = StateBySerial(row->ulStateSerial);
  return row->ulClass == kClassNone ? -1 : 0;
}

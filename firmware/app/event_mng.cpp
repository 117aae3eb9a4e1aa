/*
 * Picks and runs the device's actions on behalf of the current state. Requests are collected in
 * the shared pending words, while each state object holds its own mask of allowed actions. A pass
 * through Run does the entry work if the state is new, takes the lowest-numbered action that is
 * both pending and allowed, calls its member through the action table and clears the request. It
 * then polls the state and, if an action ran, asks for the state to be evaluated again. Objects
 * get serials in order of construction, and the serial last recorded as entered tells Run whether
 * a state is new.
 */
#include "firmware/core/event_mng.h"

#include <array>

#include "firmware/base/model.h"
#include "firmware/core/cond_monitor.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/led.h"
#include "firmware/hostif/mechanism_test_jobs.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/panel/panel_actions.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

// The start value matches no constructed state, so the first state to run counts as new and does
// its entry work.
FW_RAM uint32_t g_ulEnteredStateSerial = 0xFFFFFFFF;
FW_RAM uint32_t g_ulStateSerialCounter;
// Set by a successful print action; cleared by the host print job, by MarkEntered and by the entry
// of ready A. RecordEntry alone leaves it as it is.
FW_RAM uint32_t g_ulJobOpen;

namespace {

// Serials 0 to 12 have a slot. A state constructed beyond that still gets a serial, but
// StateBySerial returns null for it.
constexpr uint32_t kMaxStates = 13;
// The state objects by serial, filled in as they are constructed.
FW_RAM CEventMng* g_apStates[kMaxStates];

// Paper actions end with the eject when it became pending meanwhile.
void RunEjectIfPending() {
  // Asked after the action body, so an eject requested while the body ran is done in the same pass
  // instead of waiting for the next one. Its result is dropped; the caller returns that of its own
  // action.
  uint32_t pending = 0;
  CEventMng::IsActionPending(kActionPaperEject, &pending);
  if (pending) ActionPaperEject();
}

}  // namespace

namespace {

// The slitter move's row, empty where there is no slitter.
template <bool kSlitter>
constexpr int32_t (CEventMng::*SlitterMoveMember())() {
  // The branch not taken is discarded, so a build without a slitter holds no reference to
  // ActSlitterMove and links without its definition.
  if constexpr (kSlitter) {
    return &CEventMng::ActSlitterMove;
  } else {
    return nullptr;
  }
}

// Run searches these rows from the top and stops at kActionEnd, so that row has to stay last.
constexpr SActionEntry kActionRows[] = {
    {kActionSystemReset, &CEventMng::ActSystemReset},
    {kActionServiceMenu, &CEventMng::ActServiceMenu},
    {kActionDataLoad, &CEventMng::ActDataLoad},
    {kActionThvAutoTuning, &CEventMng::ActThvAutoTuning},
    {kActionSelfDiagnosis, &CEventMng::ActSelfDiagnosis},
    {kActionStatusPrint, &CEventMng::ActStatusPrint},
    {kActionColorSensorCalib, &CEventMng::ActColorSensorCalib},
    {kActionMechaInitialize, &CEventMng::ActMechaInitialize},
    {kActionRibbonInitial, &CEventMng::ActRibbonInitial},
    {kActionPaperReload, &CEventMng::ActPaperReload},
    {kActionPaperLoad, &CEventMng::ActPaperLoad},
    {kActionPaperEject, &CEventMng::ActPaperEject},
    {kActionPaperPrecut, &CEventMng::ActPaperPrecut},
    {kActionPaperRollback, &CEventMng::ActPaperRollback},
    {kActionPrint, &CEventMng::ActPrint},
    {kActionHostPrintJob, &CEventMng::ActHostPrintJob},
    {kActionAutoRewind, &CEventMng::ActAutoRewind},
    {kActionSlitterMove, SlitterMoveMember<kHasSlitter>()},
    {kActionLedBlink, &CEventMng::ActLedBlink},
    {kActionToneDataUpdate, &CEventMng::ActToneDataUpdate},
    {kActionToneCurveReset, &CEventMng::ActToneCurveReset},
    {kActionEnd, &CEventMng::ActEnd},
};

// The model's rows: the empty one left out.
template <uint32_t kCount>
constexpr auto WithoutEmptyRows(const SActionEntry (&rows)[kCount]) {
  // The size assumes that exactly one row is empty without a slitter: 22 rows become 21. A second
  // optional row must be counted here too, or value-initialised rows would be left after the end
  // row.
  std::array<SActionEntry, kCount - (kHasSlitter ? 0 : 1)> kept{};
  uint32_t n = 0;
  for (const SActionEntry& row : rows) {
    if (row.pfnMember != nullptr) kept[n++] = row;
  }
  return kept;
}

constexpr auto kModelActionRows = WithoutEmptyRows(kActionRows);

}  // namespace

const SActionEntry* const kActionTable = kModelActionRows.data();

CEventMng* StateBySerial(uint32_t serial) { return serial < kMaxStates ? g_apStates[serial] : nullptr; }

// The serial is the counter's value before the increment, so the first object gets 0 and is also
// the one that finds the counter at 1 afterwards.
CEventMng::CEventMng() : m_ulSerial(g_ulStateSerialCounter++), m_ulAllowed{0, 0} {
  if (g_ulStateSerialCounter == 1) ClearAllActions();
  if (m_ulSerial < kMaxStates) g_apStates[m_ulSerial] = this;
}

void CEventMng::Poll() {}

// An override replaces this completely, so it must record the entry itself. Otherwise Run would
// treat the state as new on every pass.
void CEventMng::Enter() {
  if (IsEntered()) return;
  MarkEntered();
  g_ErrorLed.On();
}

int32_t CEventMng::AfterAction(uint32_t ran) {
  if (!ran) return 0;
  const int32_t result = g_cCondMonitor.RequestStateEvaluation();
  uint32_t key = 0;
  g_cKeyMng.WaitKey(1, &key);  // also serves the host channel
  return result;
}

void CEventMng::SetupActions() {}

// Bits are only added, so enabling an action twice does no harm.
int32_t CEventMng::EnableAction(uint32_t id) {
  m_ulAllowed[ActionWord(id)] |= ActionBit(id);
  return 0;
}

int32_t CEventMng::IsJobOpen(uint32_t* open) {
  *open = g_ulJobOpen;
  return 0;
}

// The lower id wins, whatever the order of the requests. With bits 3 and 9 runnable in word 0 the
// result is 3; with word 0 empty and bit 2 set in word 1 it is 32 + 2 = 34.
int32_t CEventMng::FindRunnableAction(uint32_t* id) {
  for (uint32_t word = 0; word < 2; ++word) {
    const uint32_t runnable = g_ulPendingActions[word] & m_ulAllowed[word];
    // The test is also needed because __builtin_ctz is undefined for 0.
    if (runnable != 0) {
      *id = word * 32 + static_cast<uint32_t>(__builtin_ctz(runnable));
      return 0;
    }
  }
  *id = kActionNone;
  return -1;
}

// Besides recording the serial, this closes an open job and resets the fan override. States that
// must keep either of them use RecordEntry instead.
int32_t CEventMng::MarkEntered() {
  g_ulEnteredStateSerial = m_ulSerial;
  g_ulJobOpen = 0;
  g_cCondMonitor.SetFanOverride(0);
  return 0;
}

// Needed before each action even in a state already entered, because ready A starts the preheat on
// entry and keeps stepping it from Poll.
int32_t CEventMng::PrepareAction() {
  g_cPreheat.Stop();
  power_save_mode::Exit();
  return 0;
}

int32_t CEventMng::Run() {
  // This has to come before Enter: ready A starts its preheat there, and a later stop would undo
  // it.
  if (!IsEntered()) {
    g_cPreheat.Stop();
    power_save_mode::Exit();
  }
  Enter();
  int32_t result = 0;
  uint32_t ran = 0;
  uint32_t id = 0;
  if (FindRunnableAction(&id) == 0) {
    for (const SActionEntry* row = kActionTable; row->ulId != kActionEnd; ++row) {
      if (row->ulId != id) continue;
      PrepareAction();
      result = (this->*row->pfnMember)();
      break;
    }
    // Cleared after the body, also for an id without a row.
    ran = 1;
    // A request for the same action made while its body ran is cleared along with the one just
    // served.
    ClearAction(id);
  }
  Poll();
  AfterAction(ran);
  return result;
}

int32_t CEventMng::DumpState() {
  syslog(LOG_EMERG, "[debugAimEvCode] %d: 0x%08X, 0x%08X", static_cast<int>(m_ulSerial), m_ulAllowed[0],
         m_ulAllowed[1]);
  return 0;
}

bool CEventMng::IsEntered() const { return g_ulEnteredStateSerial == m_ulSerial; }

void CEventMng::RecordEntry() { g_ulEnteredStateSerial = m_ulSerial; }

// ---- action table members ----

int32_t CEventMng::ActSystemReset() { return ActionSystemReset(); }

int32_t CEventMng::ActServiceMenu() {
  const int32_t result = ActionServiceMenu();
  uint32_t cover_opened = 0;
  g_cCondMonitor.IsCoverOpenedInSequence(&cover_opened);
  // A cover opened during the menu causes the ribbon and the paper to be set up again. The
  // requests stay pending until a state that allows them runs.
  if (cover_opened) {
    RequestAction(kActionRibbonInitial);
    RequestAction(kActionPaperReload);
  }
  return result;
}

int32_t CEventMng::ActDataLoad() {
  ActionDataLoad();
  return 0;
}

int32_t CEventMng::ActThvAutoTuning() { return ActionThvAutoTuning(); }
int32_t CEventMng::ActSelfDiagnosis() { return ActionSelfDiagnosis(); }

int32_t CEventMng::ActStatusPrint() {
  StartStatusPrint();
  g_cCondMonitor.RequestStateEvaluation();
  return 0;
}

int32_t CEventMng::ActColorSensorCalib() { return ActionColorSensorCalib(); }
int32_t CEventMng::ActMechaInitialize() { return ActionMechaInitialize(); }

int32_t CEventMng::ActRibbonInitial() {
  const int32_t result = ActionRibbonInitial();
  RunEjectIfPending();
  return result;
}

int32_t CEventMng::ActPaperReload() {
  const int32_t result = ActionPaperReload();
  RunEjectIfPending();
  return result;
}

int32_t CEventMng::ActPaperEject() { return ActionPaperEject(); }

int32_t CEventMng::ActPaperLoad() {
  const int32_t result = ActionPaperLoad();
  RunEjectIfPending();
  return result;
}

int32_t CEventMng::ActPaperPrecut() {
  const int32_t result = ActionPaperPrecut();
  RunEjectIfPending();
  return result;
}

int32_t CEventMng::ActPaperRollback() { return ActionPaperRollback(); }

int32_t CEventMng::ActPrint() {
  const int32_t result = ActionPrint();
  // A failed print leaves the flag as it was; it does not close a job that is already open.
  if (result == 0) g_ulJobOpen = 1;
  RunEjectIfPending();
  return result;
}

int32_t CEventMng::ActHostPrintJob() {
  const int32_t result = ActionHostPrintJob();
  // The job is closed whatever the result, and before a pending eject is run.
  g_ulJobOpen = 0;
  RunEjectIfPending();
  return result;
}

int32_t CEventMng::ActAutoRewind() { return ActionAutoRewind(); }

int32_t CEventMng::ActLedBlink() { return ActionLedBlink(); }
int32_t CEventMng::ActToneDataUpdate() { return ActionToneDataUpdate(); }
int32_t CEventMng::ActToneCurveReset() { return ActionToneCurveReset(); }
int32_t CEventMng::ActEnd() { return 0; }

// The mechanism is initialised in either case. A nonzero rollback flag leaves out the ribbon and
// paper requests.
int32_t RequestStartupActions(CEventMng* state) {
  state->RequestAction(kActionMechaInitialize);
  int32_t paper_path = 0;
  SettingByNumber(kSettingRollbackFlag)->Get(&paper_path);
  if (paper_path == 0) {
    // The paper is set: ribbon initial and reload too.
    state->RequestAction(kActionRibbonInitial);
    state->RequestAction(kActionPaperReload);
  }
  return 0;
}

// The pending-action bitmap and the current state: every folder requests,
// withdraws and tests actions here, and asks which state is current; the
// application's state machine runs them (firmware/app/event_mng.cpp).
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/event_states.h"
#include "platform/kernel/crt.h"

FW_RAM uint32_t g_ulPendingActions[2];
FW_RAM CEventMng* g_pCurrentState;

int32_t CEventMng::RequestAction(uint32_t id) {
  g_ulPendingActions[ActionWord(id)] |= ActionBit(id);
  return 0;
}

int32_t CEventMng::ClearAction(uint32_t id) {
  g_ulPendingActions[ActionWord(id)] &= ~ActionBit(id);
  return 0;
}

int32_t CEventMng::IsActionPending(uint32_t id, uint32_t* pending) {
  *pending = (g_ulPendingActions[ActionWord(id)] & ActionBit(id)) != 0 ? 1 : 0;
  return 0;
}

int32_t CEventMng::ClearAllActions() {
  g_ulPendingActions[0] = 0;
  g_ulPendingActions[1] = 0;
  return 0;
}

bool IsCurrentState(uint32_t serial) { return g_pCurrentState != nullptr && g_pCurrentState->GetSerial() == serial; }

EReadyState CurrentReadyState() {
  if (IsCurrentState(kStateReadyA)) return EReadyState::kIdle;
  if (IsCurrentState(kStateReadyB)) return EReadyState::kJobOpen;
  return EReadyState::kNotReady;
}

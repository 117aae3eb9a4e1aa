#include "firmware/app/cond_monitor.h"

#include "firmware/app/event_states.h"
#include "firmware/core/status_items.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/request_executor.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CCondMonitor, g_cCondMonitor);

CCondMonitor::CCondMonitor() : m_ulEvaluate(0), m_ulCoverOpenedInSequence(1), m_ulFanOverride(0) {}

int32_t CCondMonitor::PumpHostChannel() {
  QueueUsbStatusNotice();
  PollHostChannel();
  return RunHostRequest();
}

int32_t CCondMonitor::RequestStateEvaluation() {
  m_ulEvaluate = 1;
  return 0;
}

int32_t CCondMonitor::SetFanOverride(uint32_t value) {
  m_ulFanOverride = value;
  return 0;
}

int32_t CCondMonitor::IsCoverOpenedInSequence(uint32_t* opened) {
  *opened = m_ulCoverOpenedInSequence;
  return 0;
}

CEventMng* CCondMonitor::ChooseReadyState() {
  CEventMng* state = &g_cEventMngReadyA;
  if (g_ulJobOpen) state = &g_cEventMngReadyB;
  for (uint32_t id : {kActionMechaInitialize, kActionRibbonInitial, kActionPaperReload, kActionPaperLoad}) {
    uint32_t pending = 0;
    CEventMng::IsActionPending(id, &pending);
    if (pending) state = &g_cEventMngPreReady;
  }
  uint32_t eject = 0;
  CEventMng::IsActionPending(kActionPaperEject, &eject);
  if (eject) state = &g_cEventMngPapRemove;
  return state;
}

// The trim-tray-full state, built into the firmware of the model that has
// the tray (see CMakeLists.txt).
#include "firmware/core/event_states.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CEventMngTrimTrayFull, g_cEventMngTrimTrayFull);

void CEventMngTrimTrayFull::Enter() {
  if (!IsEntered()) MarkEntered();
}

void CEventMngTrimTrayFull::SetupActions() { EnableActions(kServiceAndInitActions); }

#include "firmware/core/app_helpers.h"

#include "platform/kernel/crt.h"

FW_RAM int32_t g_lStpmOnSec;

// The panel menu is an action of the printer state machine; without that
// machine no menu action can be pending, so there is nothing to close.
int32_t OnUsbMenuLevelReset() { return 0; }

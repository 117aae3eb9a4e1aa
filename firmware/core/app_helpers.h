// Small helpers through which other subsystems reach the application's
// global objects.
#pragma once

#include <cstdint>

// Called by the USB interrupt handler after a control transfer ended a host
// panel session: an open panel menu is asked to close. Returns whether the
// panel menu action was pending.
int32_t OnUsbMenuLevelReset();

// The stepper-on seconds behind the setting "StpmOn[sec]     ".
extern int32_t g_lStpmOnSec;

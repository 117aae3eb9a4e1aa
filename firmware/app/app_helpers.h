// Small helpers through which other subsystems reach the application's
// global objects.
#pragma once

#include <cstdint>

// Called by the USB interrupt handler after a control transfer ended a host
// panel session: an open panel menu is asked to close. Returns whether the
// panel menu action was pending.
int32_t OnUsbMenuLevelReset();

// Shows text A and text B on line 1 by turns, each for the period, until a
// key comes; stores its code.
void WaitKeyBlinking(const char* text_a, const char* text_b, uint32_t period_ms, uint32_t* key);

// The stepper-on seconds behind the setting "StpmOn[sec]     ".
extern int32_t g_lStpmOnSec;

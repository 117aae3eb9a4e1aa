// Power save: after the printer has been idle in the plain ready state for
// the set time (or at once on a host request) the head voltage, the head
// preheat, the photo-sensor LED and three board lines go off; the next
// activity brings them back.
#pragma once

#include <cstdint>

namespace power_save_mode {

// Enters power save when it is enabled or requested.
void Enter();
// Records the activity time and leaves power save.
void Exit();

}  // namespace power_save_mode

// The main loop's idle check, made while the idle ready state is current.
void CheckIdlePowerSave();
// The host asks for power save at the next idle check, enabled or not.
void RequestPowerSaveNow();
// The idle limit from the "Time[min]:      " setting.
void SetPowerSaveIdleTime();
uint32_t IsPowerSaveActive();
// Set "On(1)/Off(0):   " to 1 or 0.
void EnablePowerSave();
void DisablePowerSave();

extern uint32_t g_ulPowerSaveActive;
extern uint8_t g_ucPowerSaveRequest;
extern uint32_t g_ulLastActivityMs;
extern uint16_t g_usPowerSaveIdleLimit;

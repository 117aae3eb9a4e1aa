// Small helpers through which other subsystems reach the application's
// global objects, and a few offered without a caller.
#pragma once

#include <cstdint>

// Called by the USB interrupt handler after a control transfer ended a host
// panel session: an open panel menu is asked to close. Returns the pending
// test's result.
int32_t OnUsbMenuLevelReset();

// Waits for any key (serving the host channel) and drops it; 0.
int32_t WaitAnyKey();
// Shows text A and text B on line 1 by turns, each for the period, until a
// key comes; stores its code.
void WaitKeyBlinking(const char* text_a, const char* text_b, uint32_t period_ms, uint32_t* key);

// Keeps a copy of the "MFG Mode:       " setting.
void ApplyMfgMode();
extern uint16_t g_usMfgMode;
// Reads and checks the ribbon's tag again.
int32_t RetryRfTagRead();

// The four switch inputs of GPIO bank 7 bits 12-15 as bits 0-3.
uint32_t ReadSwitchInputs();
// Logs the words from the address on, 16 bytes a line.
void DumpMemoryWords(uint32_t address, uint32_t length);
int32_t ClearWord(uint32_t ignored, uint32_t* out);
uint32_t GetUsTickNow();
int32_t FeedStepperReserved();
// x / 300, rounded; a negative x counts as x + 65536.
int32_t ScaleBy300(int32_t x);
// Lowers the stepper-on seconds by 250 a count of environment-thermistor
// rise since the last stored reading, and arms CountStepperOnTime.
void CompensateStepperOnTime();
// Once armed and outside the idle ready state: one stepper-on second less
// every 2000 ms counted.
void CountStepperOnTime(uint32_t ms);

// The stepper-on seconds behind the setting "StpmOn[sec]     ".
extern int32_t g_lStpmOnSec;

// Small helpers through which other subsystems reach the application's
// global objects, and a few offered without a caller.
#pragma once

#include <cstdint>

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

// The service screens of the board's devices. Most are the device classes'
// own TestScreen operations, declared with their classes and defined here
// with the panel; these two belong to no object.
#pragma once

#include <cstdint>

class CStpmtr2Ph;

// The stepper speed-test screen: direction 0 or 1; pull-in mode runs a
// constant rate instead of the test ramp.
int32_t SpeedTestScreen(CStpmtr2Ph* stepper, uint32_t direction, uint32_t pull_in);
// The real-time clock's date and time until Clear.
void RtcDateTimeScreen();

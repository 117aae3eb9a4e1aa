// Port: the soft stop and the hard reset, defined by the application. The
// soft stop sets the main-loop quit flag (kept by the key manager) and the
// main loop ends; waits below the application watch the flag so that they
// leave at once.
#pragma once

#include <cstdint>

extern uint32_t g_ulQuitMainLoop;
// Asks the main loop to end.
void SetQuitMainLoop();
// Drives the board reset line: the board resets in hardware.
void HardReset();

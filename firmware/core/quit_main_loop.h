// The soft stop: the application sets the main-loop quit flag and its main
// loop ends. Defined by the application; waits below it watch the flag so
// that they leave at once.
#pragma once

#include <cstdint>

extern uint32_t g_ulQuitMainLoop;

// The application task's start-up sequence, main loop and shutdown.
#pragma once

#include <cstdint>

int32_t AppMain();
int32_t AppMainLoop();
void MainLoopChecks();

// Start-up's parts.
void AppHookPreInit();
void AppHookInit();
// Status items, host channel, the first preheat tables, no cut list.
void InitAppEarly();
// The print defaults, then the feed ramps.
void InitAppDefaults();
// The preheat tables in force, the lock-closed level, the rear dummy lines
// and the ribbon tensions.
void SetPrintDefaults();
// Feed stepper current level 1 and a driver reset: the current's result.
int32_t InitFeedStepperDriver();

// The application task's start-up sequence, main loop and shutdown.
#pragma once

#include <cstdint>

int32_t AppMain();
int32_t AppMainLoop();
void MainLoopChecks();

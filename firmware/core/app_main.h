// The application task's start-up sequence, main loop and shutdown.
#pragma once

#include <cstdint>

int32_t AppMain();
int32_t AppMainLoop();
void MainLoopChecks();

// The FPGA's version as start-up read it (0 when the FPGA is not configured).
extern uint16_t g_usFpgaVersion;

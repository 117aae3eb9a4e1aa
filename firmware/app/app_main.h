// The application task's start-up sequence, main loop and shutdown.
#pragma once

#include <cstdint>

// The FPGA's version as start-up read it (0 when the FPGA is not configured).
extern uint16_t g_usFpgaVersion;
// The panel text of the head type: "HeadType:       " ending in the maker.
extern char g_acHeadTypeText[];

int32_t AppMain();
int32_t AppMainLoop();
void MainLoopChecks();

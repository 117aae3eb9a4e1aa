// The print sequences. Here: the paper sequences they are built on, the
// feed-step hook the driver declares, the state the print sequences share
// and the values the logs copy.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/driver/print_ticks.h"
#include "firmware/sequence/paper_feed.h"

// 1 while a panorama's next panel waits to be positioned.
extern uint8_t g_ucNextPanelPending;
// The job's first slit position in dots (0: none).
extern uint16_t g_usMinLeftSlitPos;
// Prints made so far in the current job (since its last re-alignment, on
// which the next one counts); the logs copy it.
extern uint16_t g_usJobPrintCount;
// The print-condition values the print log and the error log record.
extern double g_dPrintCondA;
extern double g_dPrintCondB;
// Both, rounded, into the print log's paper part from the byte on.
void LogPrintConditions(uint32_t first_byte);

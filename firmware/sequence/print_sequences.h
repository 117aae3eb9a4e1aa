// The print sequences. Here: the paper sequences they are built on, the
// feed-step hook the driver declares, the state the print sequences share
// and the values the logs copy.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"
#include "firmware/driver/print_ticks.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/slitter_sequences.h"

// Pages printed; the periodic re-alignment counts on it.
extern uint32_t g_ulPageCounter;
// 1 while a panorama's next panel waits to be positioned.
extern uint8_t g_ucNextPanelPending;
#if !MODEL_5310
// The job's first slit position in dots (0: none).
extern uint16_t g_usMinLeftSlitPos;
#endif
// Prints made so far in the current job.
extern uint16_t g_usJobPrintCount;
// The print condition value the error log records.
extern double g_dPrintCondB;

// The print sequences. Here: what the step machines call of them, the
// feed-step hook the driver declares, and the values the logs copy. Until
// the paper sequences are built, the feed and cut does not report success.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"
#include "firmware/driver/print_ticks.h"
#include "firmware/sequence/slitter_sequences.h"

// The paper to the print position with the slitter path clear, the last
// 5 mm fed when `feed_5mm` is 1: 0, or non-zero on failure.
int32_t SeqFeedAndCut(uint32_t feed_5mm, uint32_t mask);

// Prints made so far in the current job.
extern uint16_t g_usJobPrintCount;
// The print condition value the error log records.
extern double g_dPrintCondB;

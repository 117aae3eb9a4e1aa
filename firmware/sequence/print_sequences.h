// The print sequences. Here: what the interrupt handlers call of them and
// the values the logs copy.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"

// Prints made so far in the current job.
extern uint16_t g_usJobPrintCount;
// The print condition value the error log records.
extern double g_dPrintCondB;

#if !MODEL_5310
// After each paper-feed stepper pulse, in interrupt context: lets the
// slitter stepper decelerate together with the paper feed during slitting.
void SecondFeedStepperTick();
#endif

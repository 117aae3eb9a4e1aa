// The print sequences. Here: what the interrupt handlers and the step
// machines call of them, and the values the logs copy. Until the slitter
// and paper sequences are built, none of these reports success.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"

// The paper to the print position with the slitter path clear, the last
// 5 mm fed when `feed_5mm` is 1: 0, or non-zero on failure.
int32_t SeqFeedAndCut(uint32_t feed_5mm, uint32_t mask);

// Prints made so far in the current job.
extern uint16_t g_usJobPrintCount;
// The print condition value the error log records.
extern double g_dPrintCondB;

#if !MODEL_5310
// After each paper-feed stepper pulse, in interrupt context: lets the
// slitter stepper decelerate together with the paper feed during slitting.
void SecondFeedStepperTick();
// The slitter abnormality check: 0 both blades done, 1 still moving, -1
// failed.
int32_t CheckSlitters();
// The slit pinch roller to position 1 (up) or 2 (down): 0 or -1.
int32_t SeqMoveSlitPinch(uint32_t position, uint32_t mask);
#endif

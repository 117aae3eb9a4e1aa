// The print sequences. Here: what the interrupt handlers call of them.
#pragma once

#include "firmware/core/model.h"

#if !MODEL_5310
// After each paper-feed stepper pulse, in interrupt context: lets the
// slitter stepper decelerate together with the paper feed during slitting.
void SecondFeedStepperTick();
#endif

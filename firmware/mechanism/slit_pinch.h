// The slit pinch roller (model 5360). Here: what the stop-all routine
// needs of it; until it is built nothing reports success.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"

#if !MODEL_5310
class CSlitPinch {
 public:
  // Stops the roller's motor.
  int32_t Stop();
};

extern CSlitPinch& g_cSlitPinch;
#endif

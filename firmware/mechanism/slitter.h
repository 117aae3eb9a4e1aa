// The two slitter blades (model 5360). Here: what the stop-all routine
// needs of them; until the slitters are built nothing reports success.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"

#if !MODEL_5310
class CSlitter {
 public:
  // Brakes the blade's motor.
  int32_t FreeMotor();
};

extern CSlitter& g_cSlitterL;
extern CSlitter& g_cSlitterR;
#endif

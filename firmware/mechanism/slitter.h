// The two slitter blades (model 5360). Here: what the stop-all routine and
// the component timing log need of them; until the slitters are built
// nothing reports success and nothing is measured.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"

#if !MODEL_5310
// In mm/s.
struct SSlitterSpeeds {
  uint16_t usHomeToSlit;
  uint16_t usSlitToHome;
};

class CSlitter {
 public:
  // Brakes the blade's motor.
  int32_t FreeMotor();
  SSlitterSpeeds GetMoveSpeeds() const;
  void ClearMoveSpeeds();
};

extern CSlitter& g_cSlitterL;
extern CSlitter& g_cSlitterR;
#endif

// The slit pinch roller (model 5360). Here: what the stop-all routine and
// the component timing log need of it; until it is built nothing reports
// success and nothing is measured.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"

#if !MODEL_5310
struct SSlitPinchTimes {
  uint16_t usDown;
  uint16_t usUp;
};

class CSlitPinch {
 public:
  // Stops the roller's motor.
  int32_t Stop();
  SSlitPinchTimes GetMoveTimes() const;
  void ClearMoveTimes();
};

extern CSlitPinch& g_cSlitPinch;
#endif

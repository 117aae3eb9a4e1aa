// The slitters and the slit pinch (model 5360). Here: the speeds and move
// times they measured, which the component timing log takes.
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
  SSlitterSpeeds GetMoveSpeeds() const;
  void ClearMoveSpeeds();
};

struct SSlitPinchTimes {
  uint16_t usDown;
  uint16_t usUp;
};

class CSlitPinch {
 public:
  SSlitPinchTimes GetMoveTimes() const;
  void ClearMoveTimes();
};

extern CSlitter& g_cSlitterL;
extern CSlitter& g_cSlitterR;
extern CSlitPinch& g_cSlitPinch;
#endif

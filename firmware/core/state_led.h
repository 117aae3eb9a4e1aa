// The state LEDs, stepped by the LED task.
#pragma once

#include <cstdint>

class CStateLed {
 public:
  // One step of the LED patterns; returns the blink period in ms.
  uint32_t Tick();
};

extern CStateLed& g_cStateLed;

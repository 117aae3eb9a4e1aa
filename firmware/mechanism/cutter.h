// The cutter. Here: the two traverse times it measured, which the component
// timing log takes.
#pragma once

#include <cstdint>

struct SCutTimes {
  uint16_t usLeftToRight;
  uint16_t usRightToLeft;
};

class CCutter {
 public:
  SCutTimes GetCutTimes() const;
  void ClearCutTimes();
};

extern CCutter& g_cCutter;

// The head/pinch mechanism. Here: the move time it measured for each of its
// 20 transitions, which the component timing log takes.
#pragma once

#include <cstdint>

struct SHProllTimes {
  uint16_t ausTimes[20];
};

class CHProll {
 public:
  SHProllTimes GetTransitionTimes() const;
  void ClearTransitionTimes();
};

extern CHProll& g_cHProll;

// The head preheat: keeps the print head warm by its ready or print
// parameter set.
#pragma once

#include <cstdint>

class CPreheat {
 public:
  int32_t Step(uint32_t* done);
  int32_t Check();
  int32_t Stop();
  void SetMode(uint32_t mode);
};

extern CPreheat& g_cPreheat;

// The head's temperature-rise watch. Here: what the stop-all routine needs
// of it; until it is built nothing reports success.
#pragma once

#include <cstdint>

class CTempRiseWatch {
 public:
  // Disarms the watch.
  int32_t Stop();
};

extern CTempRiseWatch& g_cTempRiseWatch;

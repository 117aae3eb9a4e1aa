// The machine-condition monitor. Here: the host-channel pump through which
// the main loop, long sequences and panel waits keep answering the host.
#pragma once

#include <cstdint>

class CCondMonitor {
 public:
  int32_t PumpHostChannel();
};

extern CCondMonitor& g_cCondMonitor;

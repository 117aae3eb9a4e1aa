// The loop that a split down-counter's wait stands for, read through the
// register-access layer one read at a time: the high half, then the low
// half and the high half again until the two highs agree; until the count
// has gone `counts` down from `start`. Returns the count that ended it.
#pragma once

#include <cstdint>

#include "platform/cpu/bus.h"

namespace testsupport {

inline uint32_t SplitDownCounterWaitLoop(uint32_t high_address, uint32_t low_address, uint32_t start, uint32_t counts) {
  uint32_t value = 0;
  do {
    uint32_t high = board::RegRead16(high_address);
    for (;;) {
      const uint32_t low = board::RegRead16(low_address);
      const uint32_t again = board::RegRead16(high_address);
      value = high << 16 | low;
      if (again == high) break;
      high = again;
    }
  } while (start - value < counts);
  return value;
}

}  // namespace testsupport

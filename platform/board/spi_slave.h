// A device on an SPI port of the system-on-chip (the serial flash, the
// co-processor): the port's controller model selects it for a frame and
// exchanges bytes with it, one in each direction.
#pragma once

#include <cstdint>

namespace board {

class SpiSlave {
 public:
  virtual ~SpiSlave() = default;
  // Chip select asserted (a frame begins) or released (it ends).
  virtual void Select(bool selected) = 0;
  // One byte clocked out by the master; returns the byte clocked in.
  virtual uint8_t Exchange(uint8_t mosi) = 0;
};

}  // namespace board

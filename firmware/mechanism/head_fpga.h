// The head FPGA block. Here: bit 0 of its register 0x36, the head strobe
// that the line interrupts pulse.
#pragma once

#include <cstdint>

class CHeadFpga {
 public:
  // Sets bit 0 of head FPGA register 0x36 to the value's low bit.
  int32_t SetReg36Bit0(uint32_t value);
};

extern CHeadFpga& g_cHeadFpga;

// The head FPGA block. Here: bit 0 of its register 0x36, the head strobe
// that the line interrupts pulse.
#pragma once

#include <cstdint>

class CHeadFpga {
 public:
  CHeadFpga() : m_ulStrobeCopy(0) {}
  // Register 0x36 bit 0 := (on == 1), through the copy of the register.
  int32_t SetReg36Bit0(uint32_t on);

 private:
  uint32_t m_ulStrobeCopy;  // last value written to register 0x36
};

extern CHeadFpga& g_cHeadFpga;

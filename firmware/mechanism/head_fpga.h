// The head FPGA block. Here: bit 0 of its register 0x36, the head strobe
// that the line interrupts pulse, and the 480-word table at 0x64030000.
#pragma once

#include <cstdint>

class CHeadFpga {
 public:
  CHeadFpga() : m_ulStrobeCopy(0) {}
  // Register 0x36 bit 0 := (on == 1), through the copy of the register.
  int32_t SetReg36Bit0(uint32_t on);
  // Copies 480 words from the source address (table data in RAM) to the
  // table; the first failed write's result, else 0.
  int32_t WriteTable480(uint32_t source);

 private:
  uint32_t m_ulStrobeCopy;  // last value written to register 0x36
};

extern CHeadFpga& g_cHeadFpga;

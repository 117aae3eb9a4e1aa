// The SPI NOR flash on SPI port 1 and the FPGA bitstream it holds.
#pragma once

#include <cstdint>

// Loads the FPGA bitstream from the flash into SDRAM and configures the
// FPGA with it; the configuration result.
int32_t LoadFpgaFromSpiFlash();
// Tells the board the FPGA is ready: GPIO bank 1 pin 14 set.
void SetFpgaReadyLine();

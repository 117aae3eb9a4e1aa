// The 4 MiB serial NOR flash on SPI port 1 (64 KiB erase sectors, 256-byte
// program pages) and the FPGA bitstream it holds.
#pragma once

#include <cstdint>

constexpr uint32_t kSpiFlashSize = 0x400000;
constexpr uint32_t kSpiFlashSectorSize = 0x10000;
constexpr uint32_t kSpiFlashPageSize = 256;

// Erases the sector holding the address, with up to three repeats: 0, -1
// for an address outside the flash or a chip that stays busy, or the
// failing transfer's result.
int32_t SpiFlashErase(uint32_t address);
// Programs the bytes page by page: 0, -1 for bytes outside the flash
// (nothing is written) or a chip that stays busy, or the failing transfer's
// result.
int32_t SpiFlashWrite(uint32_t address, const void* source, uint32_t length);
// Reads the bytes with one fast read: -1 for bytes outside the flash
// (nothing is read), else the transfer's result.
int32_t SpiFlashRead(void* destination, uint32_t address, uint32_t length);

// Loads the FPGA bitstream from the flash into SDRAM and configures the
// FPGA with it; the configuration result (also kept as the configuration
// result word).
int32_t LoadFpgaFromSpiFlash();
// Tells the board the FPGA is ready: GPIO bank 1 pin 14 set.
void SetFpgaReadyLine();

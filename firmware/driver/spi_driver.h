// The SPI driver: ports 0 (the co-processor, guarded by its busy line) and
// 1 (the serial flash) of the system-on-chip, master mode, polled.
#pragma once

#include <cstdint>

int32_t spi_driver_open(uint32_t* handle);
// Writes the bytes, then reads the bytes, in one chip-select frame. With end
// flag 0 and nothing to read, the chip select stays asserted so that the
// next transfer continues the frame. 0, or -1 for a port above 1, a port
// not opened, or a busy line that stayed high for more than 100 ms.
int32_t spi_driver_transfer(uint32_t port, uint32_t write_count, const uint8_t* write_buffer, uint32_t read_count,
                            uint8_t* read_buffer, uint32_t end_flag);
// The co-processor's busy line (GP6[2]): 4 while busy, else 0.
int32_t SpiReadBusyPin(uint32_t* level);

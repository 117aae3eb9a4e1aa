// The SPI driver: ports 0 and 1 of the system-on-chip, master mode.
#pragma once

#include <cstdint>

int32_t spi_driver_open(uint32_t* handle);
int32_t spi_driver_transfer(uint32_t port, uint32_t write_count, const uint8_t* write_buffer, uint32_t read_count,
                            uint8_t* read_buffer, uint32_t end_flag);

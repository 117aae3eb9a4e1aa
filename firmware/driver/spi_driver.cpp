#include "firmware/driver/spi_driver.h"

// The SPI ports are not brought up yet: the open fails at its first step.
int32_t spi_driver_open(uint32_t* handle) {
  *handle = 0;
  return -1;
}
int32_t spi_driver_transfer(uint32_t, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t) { return -1; }

#include "firmware/driver/rftag_driver.h"

// The reader driver is not built yet: the open fails.
int32_t rftag_driver_open(uint32_t* handle) {
  *handle = 0;
  return -1;
}
int32_t rftag_driver_ioctl(uint32_t, uint32_t, BspWord*) { return -1; }

// The RFID reader driver.
#pragma once

#include <cstdint>

#include "firmware/driver/board_driver.h"

int32_t rftag_driver_open(uint32_t* handle);
int32_t rftag_driver_ioctl(uint32_t handle, uint32_t code, BspWord* args);

// The PWM driver: eHRPWM modules 0 and 1.
#pragma once

#include <cstdint>

#include "firmware/driver/board_driver.h"

int32_t pwm_driver_open(uint32_t* handle);
// Codes: 0 configure a channel, 1 set a module's clock divider.
int32_t pwm_driver_ioctl(uint32_t handle, uint32_t code, BspWord* args);

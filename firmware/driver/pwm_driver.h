// The PWM driver: the enhanced PWM modules eHRPWM0 and eHRPWM1.
#pragma once

#include <cstdint>

#include "firmware/driver/board_driver.h"

int32_t pwm_driver_open(uint32_t* handle);
// Codes: 0 configure one output (word 0 module, low byte of word 1 output
// A/B, word 2 period in time-base counts, word 3 duty in per mille), 1 set a
// module's clock divider exponent 0-4 (words 0, 1), 2 and 3 enable and
// disable a module's event interrupt (word 0). -1 for a wrong handle or
// argument, -3 for an unknown code.
int32_t pwm_driver_ioctl(uint32_t handle, uint32_t code, BspWord* args);

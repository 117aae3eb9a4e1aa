#include "firmware/driver/pwm_driver.h"

// The PWM modules are not brought up yet: the open fails at its first step.
int32_t pwm_driver_open(uint32_t* handle) {
  *handle = 0;
  return -1;
}
int32_t pwm_driver_ioctl(uint32_t, uint32_t, BspWord*) { return -1; }

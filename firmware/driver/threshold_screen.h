// Port: the panel's screen of a colour sensor's threshold, which the sensor
// classes' TestScreen operations show (firmware/panel/device_screens.cpp).
#pragma once

#include <cstdint>

// Shows a threshold as the voltage it stands for, then waits for a key: 0.
int32_t ShowThresholdScreen(uint32_t threshold);

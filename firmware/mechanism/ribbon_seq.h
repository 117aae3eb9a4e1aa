// The ribbon winding and tension step machines. Here: the paper-sensor
// check they make over a stretch of the feed.
#pragma once

#include <cstdint>

class CAdSensor;

// While the feed stepper's step window has run at most `window` steps from
// `start`, the sensor must read `level`; else the error is raised and -1
// returned.
int32_t SeqCheckSensorInWindow(CAdSensor* sensor, uint32_t level, uint32_t start, uint32_t window,
                               uint32_t error_code);

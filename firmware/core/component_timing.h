// The component timing log: the mechanisms' move times, one record per
// entry into the ready state after initialising and per host print job.
#pragma once

#include <cstdint>

int32_t WriteComponentTimingLog();

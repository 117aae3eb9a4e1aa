// Long waits below the application serve the host channel while they wait,
// so that the host keeps its answers. The condition monitor does the serving.
#pragma once

#include <cstdint>

// One pass of the host channel: the condition monitor's result.
int32_t PumpHostChannel();

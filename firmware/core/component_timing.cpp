#include "firmware/core/component_timing.h"

// The flash log is not built yet: nothing is appended.
int32_t WriteComponentTimingLog() { return -1; }

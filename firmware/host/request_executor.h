// The host request executor on the application task.
#pragma once

#include <cstdint>

// Runs the job of the first pending host request bit.
int32_t RunHostRequest();

// The kernel configuration of the firmware: four tasks, six semaphores and
// the interrupt handlers (nine; eight in the model 5310 build).
#pragma once

#include "platform/kernel/kernel.h"

extern const KernelConfig g_KernelConfig;

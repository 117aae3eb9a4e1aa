// The print sequences. Here: what the interrupt handlers call of them, the
// feed-step hook the driver declares.
#pragma once

#include "firmware/driver/print_ticks.h"

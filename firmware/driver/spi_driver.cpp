#include "firmware/driver/driver_handle.h"

// The driver's bring-up is not built yet: its open fails at the first stage.
int32_t spi_driver_open(void) { return -1; }

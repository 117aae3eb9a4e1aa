#include "firmware/core/state_led.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CStateLed, g_cStateLed);

// No LED pattern is driven yet; the LED task then sleeps its shortest period.
uint32_t CStateLed::Tick() { return 0; }

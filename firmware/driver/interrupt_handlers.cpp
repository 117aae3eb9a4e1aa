#include "firmware/driver/interrupt_handlers.h"

// No device of these interrupts is driven yet; the interrupt entry has
// already cleared the event.
void IsrGpioBank01() {}
void IsrGpioBank23() {}
void IsrPwm1Event() {}
void IsrMspUart() {}
void IsrGpioBank67() {}

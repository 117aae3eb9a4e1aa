// The interrupt handlers of the GPIO banks, the eHRPWM1 event and the
// co-processor's bootstrap UART.
#pragma once

#include "firmware/base/model.h"

void IsrGpioBank01();
void IsrGpioBank23();
void IsrPwm1Event();
void IsrMspUart();
#if !MODEL_5310
void IsrGpioBank67();
#endif

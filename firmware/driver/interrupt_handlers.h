// The interrupt handlers of the GPIO banks, the eHRPWM1 event and the
// co-processor's bootstrap UART.
#pragma once

void IsrGpioBank01();
void IsrGpioBank23();
void IsrPwm1Event();
void IsrMspUart();
void IsrGpioBank67();

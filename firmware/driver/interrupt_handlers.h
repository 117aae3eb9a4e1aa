// The interrupt handlers of the GPIO banks, the eHRPWM1 event and the
// co-processor's bootstrap UART.
#pragma once

#include <cstdint>

void IsrGpioBank01();
void IsrGpioBank23();
void IsrPwm1Event();
void IsrMspUart();
// The slitter stepper's pulses, in its model's backend.
void IsrGpioBank67();

// Reads a bank pair's interrupt status and writes it back: acknowledges
// exactly the edges it reports, none that come in between.
uint32_t AcknowledgeBankPair(uint32_t intstat);

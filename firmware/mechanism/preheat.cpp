#include "firmware/mechanism/preheat.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CPreheat, g_cPreheat);

// The heater control is not built yet: no step heats and no stop is made.
int32_t CPreheat::Step(uint32_t* done) {
  *done = 0;
  return -1;
}

int32_t CPreheat::Check() { return -1; }
int32_t CPreheat::Stop() { return -1; }
void CPreheat::SetMode(uint32_t) {}

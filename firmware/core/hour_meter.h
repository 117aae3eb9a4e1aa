// The power-on hour meter: minutes and hours of running time, counted by the
// LED task from start-up on and kept in two EEPROM slots.
#pragma once

#include <cstdint>

extern uint32_t g_ulHourMeterRun;  // set once start-up is done
extern uint32_t g_ulHourMeterStamp;
extern uint32_t g_ulOnHours;
extern uint32_t g_ulOnMinutes;
extern uint32_t g_ulOnHoursSaved;
extern uint32_t g_ulOnMinutesSaved;

void UpdateHourMeter();
void LoadHourMeter();
void SaveHourMeter();

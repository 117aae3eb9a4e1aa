// Port: which state of the application's state machine is current, asked by
// the state's serial (EStateSerial, firmware/core/event_states.h). The state
// machine (firmware/app/event_mng.cpp) answers: only it looks into its
// state objects.
#pragma once

#include <cstdint>

bool IsCurrentState(uint32_t serial);

// The ribbon rewind after a long idle time in the ready state.
#pragma once

#include <cstdint>

// The idle time after which the rewind is requested.
void SetAutoRewindMinutes(uint32_t minutes);
// Counts idle seconds in the idle ready state; called once a main-loop pass.
void CountStandbyRewindIdle();
// Before a print: winds the ribbon forward again after a standby rewind.
// 0, or -1 when the re-tension failed.
int32_t RetensionAfterStandby(uint32_t mask);

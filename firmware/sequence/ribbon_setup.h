// The ribbon drive steps of the ribbon set-up: take-up check, panel search,
// roll calibration, and the wind to the next panel start.
#pragma once

#include <cstdint>

// Winds the ribbon to the start of the next panel: 0 or non-zero.
int32_t SeqRibbonWindToPanelStart(uint32_t mask);

// The ribbon's end as the printer finds it by winding on: near the end of a
// ribbon (its supply roll small, or under 3 % of its prints left), a wind
// that stalls within 54.74 mm has met the end.
#pragma once

#include <cstdint>

// The supply roll's size in mm as the roll model estimates it (0 without
// one).
uint32_t SupplyRollSize();
// Also writes the remaining percentage (0 when not computed) into the print
// log being built.
bool IsRibbonNearEnd();
// -1 when the ribbon stalled: 0x8122 raised and "IsDetected" set.
int32_t SeqDriveToRibbonEnd(uint32_t mask);

// The slitting print's ramps, built after the shared feed ramps.
#pragma once

#include <cstdint>

// The slitter's slitting, guide, eject, knock and extra-feed ramps, then the
// three panorama pairs: the last table's result.
int32_t BuildSlitterRampTables();

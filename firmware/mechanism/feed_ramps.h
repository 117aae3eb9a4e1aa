// The feed ramp set-up: the ramp tables of the paper-feed and slitter
// steppers built from their setting values.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

// Rebuilds every table from its settings; the last rebuild's result.
int32_t BuildFeedRampTables();
// The "Page Cut Posi   " pair.
int32_t BuildPageCutPosiRamps();

class CRampTable;

// A pair from settings Min PPS, Max PPS, Up Time, Down Time on, a single
// ramp from Min PPS, Max PPS, UpDown[ms] on: the last table's result.
int32_t BuildRampPair(uint32_t first_setting, CRampTable& up, CRampTable& down);
int32_t BuildRampSingle(uint32_t first_setting, CRampTable& table);

// The slitter's (its backend defines them; only a model with a slitter
// calls them): its slitting, guide, eject, knock and extra-feed ramps, then
// the three panorama pairs.
int32_t BuildSlitterRampTables();
int32_t BuildPanoramaRamps();

// The feed ramp set-up: the ramp tables of the paper-feed and slitter
// steppers built from their setting values.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

// Rebuilds every table from its settings; the last rebuild's result.
int32_t BuildFeedRampTables();
// The "Page Cut Posi   " pair.
int32_t BuildPageCutPosiRamps();
#if !MODEL_5310
// The three panorama pairs.
int32_t BuildPanoramaRamps();
#endif

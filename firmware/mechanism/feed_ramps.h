// The feed ramp set-up: the ramp tables of the paper-feed and slitter
// steppers built from their setting values.
#pragma once

#include <cstdint>

// Rebuilds every table from its settings; the last rebuild's result.
int32_t BuildFeedRampTables();
// The "Page Cut Posi   " pair.
int32_t BuildPageCutPosiRamps();

class CRampTable;

// A pair from settings Min PPS, Max PPS, Up Time, Down Time on, a single
// ramp from Min PPS, Max PPS, UpDown[ms] on: the last table's result.
int32_t BuildRampPair(uint32_t first_setting, CRampTable& up, CRampTable& down);
int32_t BuildRampSingle(uint32_t first_setting, CRampTable& table);

// The model's own tables, rebuilt after the shared ones (the 5360's
// slitter and panorama ramps): its backend registers the builder at
// start-up; its result is then the rebuild's.
void RegisterModelRampTables(int32_t (*build)());

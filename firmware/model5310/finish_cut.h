// The model 5310's finishing stage without a slitter: one cut a distance
// behind the cut line, and the feed that carries a short last piece out.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

#if MODEL_5310
int32_t SeqFinishCut(uint32_t distance, uint32_t mask);
// 0, or -1 when the feed failed.
int32_t ExtraFeedAfterLastCut(uint32_t distance, uint32_t mask);
#endif

// The precut (a fixed length of fresh paper cut off, paper and ribbon set up
// again) and the re-alignment that straightens the paper by feeding it through the roller
// at an angle and back, run at job starts and every few pages while the
// ribbon is young or a narrow slit is ordered.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

// The length the precut cuts off.
constexpr double kPrecutMm = 110.1;

int32_t SeqPaperPrecut(uint32_t mask);
// The re-alignment, then (unless a panorama panel waits) the reload and the
// ribbon tension.
int32_t SeqRealignAndReload(uint32_t mask);
// The paper load feed and ribbon registration, then the ribbon tensioned;
// the time taken goes to the print log. 0 or -1.
int32_t SeqReloadAndTension(uint32_t mask);
// Re-aligns when enabled and the page counter is a multiple of `cycle` (0:
// never); `ran` tells whether it did.
int32_t RunPeriodicRealign(uint32_t* ran, uint32_t final_feed, uint32_t cycle, uint32_t mask);
// With `final_feed` 1 the paper ends backed off "PrintPosi".
int32_t SeqRealignPaper(uint32_t final_feed, uint32_t mask);
bool IsRealignEnabled();
// The ribbon has at most "FirstPU" prints used (never with 65535).
bool IsWithinFirstPrints();

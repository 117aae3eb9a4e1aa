// Paper load and reload: the paper brought into printing position (on a
// load after the ribbon set-up, with its leading part trimmed off), then the
// ribbon put back on its mark. "Rollback Flag   " stays 1 until the paper
// stands ready.
#pragma once

#include <cstdint>

// The trimmed leading length of newly loaded paper.
constexpr double kLoadTrimMm = 577.06;

int32_t SeqPaperLoad(uint32_t mask);
int32_t SeqPaperReload(uint32_t mask);
// The edge to the sensor, then the ribbon registered; `feed_result` is -1
// when the paper feed failed, else 0. 0 or -1.
int32_t FeedAndRegisterRibbon(int32_t* feed_result, uint32_t mask);
// The ribbon to its mark, 100 mm back and 10 mm on: 0 or -1.
int32_t RegisterRibbonAfterFeed(uint32_t mask);

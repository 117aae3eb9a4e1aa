// The model 5310's paper checks on its two paper sensors ("PaperEnd" and
// "PrintPosi").
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

#if MODEL_5310

class CCondMonitor;

// 1 when both sensors read the level (0 paper removed, 1 paper set), else
// (also when a sensor cannot be read) 0.
uint32_t IsPaperSensorsState(uint32_t level);
// The paper monitor while the paper path is to be checked for leftover
// paper: paper at either sensor is a jam, none sets the path to no paper.
void CheckPaperSensorsMode1(CCondMonitor* monitor, uint32_t paper_end, uint32_t print_posi);

#endif

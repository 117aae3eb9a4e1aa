// Endurance (aging) runs and ribbon motor measurements for the makers'
// bench, started from the engineering menu. Each reports on line 1, keeps
// the host channel served and returns 0 or -1.
#pragma once

#include <cstdint>

int32_t AgingHeadPinch(uint32_t mask);
int32_t HeadPinchCycle(uint32_t mask);
int32_t AgingFeedCut(uint32_t mask);
int32_t FeedCutCycle(uint32_t mask);
int32_t AgingPrintSimulation();
int32_t PrintSimCycle(uint32_t mask);
int32_t LoadPrintRampTables();
// The take-up / supply motor driven over the "TargetSlit:" encoder slits
// after "UnlookSlit:" slits; Clear, or no slit for 3 s, cancels.
int32_t RibbonMotorTestDst(uint32_t mask);
int32_t RibbonMotorTestSrc(uint32_t mask);

// The action bodies of the print sequences, run by the state machine's
// action table. Each clears its own action bit and returns 0 or negative.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"

int32_t ActionRibbonInitial();
int32_t ActionPaperReload();
int32_t ActionPaperEject();
int32_t ActionPaperLoad();
int32_t ActionPaperPrecut();
int32_t ActionPaperRollback();
// 0 when the first page of a job was prepared.
int32_t ActionPrint();
int32_t ActionHostPrintJob();
int32_t ActionAutoRewind();
#if !MODEL_5310
int32_t ActionSlitterMove();
#endif

// The two ribbon speed figures the ribbon set-up's roll calibration leaves
// for the component timing log.
extern uint16_t g_ausRibbonSpeedFigures[2];

// Stops every motor, heater and head output.
int32_t StopAllActuators();

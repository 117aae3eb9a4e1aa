// The action bodies of the panel and service functions, run by the state
// machine's action table. Each clears its own action bit.
#pragma once

#include <cstdint>

int32_t ActionSystemReset();
int32_t ActionServiceMenu();
int32_t ActionDataLoad();
int32_t ActionThvAutoTuning();
int32_t ActionSelfDiagnosis();
// The status print: nothing in either build.
int32_t StartStatusPrint();
int32_t ActionColorSensorCalib();
int32_t ActionMechaInitialize();
int32_t ActionLedBlink();
int32_t ActionToneDataUpdate();
int32_t ActionToneCurveReset();

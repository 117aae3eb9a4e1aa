// The MAINTENANCE menu: life counters, the slit-waste counter and its error
// switches, serial and model numbers, and the destructive resets of the
// tone curves and the EEPROMs.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/base/settings.h"

class CSettingValue;

constexpr uint32_t kMaintenanceItems = kModel5310 ? 8 : 15;

// The counters of the reset screens of items 2 onwards.
constexpr uint32_t kMaintenanceResetCounters[] = {kCounterMainte,    kCounterHead,      kCounterCut,
#if !MODEL_5310
                                                  kCounterLeftSlit,  kCounterRightSlit, kCounterLeftMove,
                                                  kCounterRightMove, kCounterSlitPinch
#endif
};
// The settings it edits: kSettingWasteCheck, kSettingWasteThreshold and
// kSettingPanoramaError.

void MaintenanceItem();
#if !MODEL_5310
void SlitWasteItem();
#endif
void ParameterResetItem();

// The screens of the items.
void ShowSerialNumber();
void ResetToneTables();
#if !MODEL_5310
void ShowSlitWasteCounter();
void ShowTagUid();
#endif
// On/off editor of a 0/1 setting: Menu toggles, Enter stores, any other
// key leaves.
void EditErrorSwitch(CSettingValue* setting);

// The engineering DEBUG menu: mechanism runs, console logs of computed
// curves, EEPROM and co-processor tools, stepper and slitter tests.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/base/settings.h"

constexpr uint32_t kDebugItems = kModel5310 ? 29 : 35;

// The settings a DEBUG item edits, in order (0 ends a row's list).
struct SDebugEdits {
  uint32_t ulItem;
  uint32_t aulSettings[3];
};
constexpr SDebugEdits kDebugEdits[] = {
    {6, {kSettingRollUpSpeedY, kSettingRollUpSpeedMco, kSettingRibbonMotorSpeed}},
#if !MODEL_5310
    {7, {kSettingEnvThermLimit}},
#endif
    {9, {kSettingCutLength}},  // before the feed-and-cut run
    {18, {kSettingStepperOnSeconds, kSettingEnvTherm}},
    {19, {kSettingEnvTherm8BitAd, kSettingStpmOnParamSec}},
    {29, {kSettingMatte2TableUse}},
};

void DebugMenuItem();
void PaperContItem();
void MspMenuItem();
void MspInfoImageItem();

// The co-processor information-memory images by their 6-character names:
// the image, or null.
const uint8_t* FindMspInfoImage(const char* name);
// 0 written, -1 no image of that name, -2 the write failed.
int32_t WriteMspInfoImage(const char* name);

// The engineering DEBUG menu: mechanism runs, console logs of computed
// curves, EEPROM and co-processor tools, stepper and slitter tests.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/base/settings.h"
#include "firmware/core/model_rows.h"

constexpr uint32_t kDebugItems = kModel.ulDebugItems;

// The settings a DEBUG item edits, in order (0 ends a row's list).
struct SDebugEdits {
  uint32_t ulItem;
  uint32_t aulSettings[3];
  ESettingModels eModels = kBothModels;
};
constexpr SDebugEdits kDebugEditRows[] = {
    {6, {kSettingRollUpSpeedY, kSettingRollUpSpeedMco, kSettingRibbonMotorSpeed}},
    {7, {kSettingEnvThermLimit}, kOnly5360},
    {9, {kSettingCutLength}},  // before the feed-and-cut run
    {18, {kSettingStepperOnSeconds, kSettingEnvTherm}},
    {19, {kSettingEnvTherm8BitAd, kSettingStpmOnParamSec}},
    {29, {kSettingMatte2TableUse}},
};
// This build's.
inline constexpr auto kDebugEdits = KeepRowsOfThisBuild<RowsInThisBuild(kDebugEditRows)>(kDebugEditRows);

void DebugMenuItem();
void PaperContItem();
void MspMenuItem();
void MspInfoImageItem();

// The co-processor information-memory images by their 6-character names:
// the image, or null.
const uint8_t* FindMspInfoImage(const char* name);
// 0 written, -1 no image of that name, -2 the write failed.
int32_t WriteMspInfoImage(const char* name);

// The MAINTENANCE menu: life counters, the slit-waste counter and its error
// switches, serial and model numbers, and the destructive resets of the
// tone curves and the EEPROMs.
#pragma once

#include <array>
#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/base/settings.h"

class CSettingValue;

constexpr uint32_t kMaintenanceItems = kModel.ulMaintenanceItems;

// The counters of the reset screens of items 2 onwards: the slitter's
// last, where there is one.
constexpr uint32_t kMaintenanceCountersOfBothModels[] = {kCounterMainte,    kCounterHead,      kCounterCut,
                                                         kCounterLeftSlit,  kCounterRightSlit, kCounterLeftMove,
                                                         kCounterRightMove, kCounterSlitPinch};
constexpr uint32_t kMaintenanceResetCounterCount = kHasSlitter ? 8 : 3;

template <uint32_t kCount, uint32_t N>
constexpr std::array<uint32_t, kCount> FirstCounters(const uint32_t (&counters)[N]) {
  std::array<uint32_t, kCount> first{};
  for (uint32_t i = 0; i < kCount && i < N; ++i) first[i] = counters[i];
  return first;
}
inline constexpr auto kMaintenanceResetCounters =
    FirstCounters<kMaintenanceResetCounterCount>(kMaintenanceCountersOfBothModels);
// The settings it edits: kSettingWasteCheck, kSettingWasteThreshold and
// kSettingPanoramaError.

void MaintenanceItem();
void SlitWasteItem();
void ParameterResetItem();

// The screens of the items.
void ShowSerialNumber();
void ResetToneTables();
// The slit-waste screens, opened only where there is a slitter.
void ShowSlitWasteCounter();
void ShowTagUid();
// On/off editor of a 0/1 setting: Menu toggles, Enter stores, any other
// key leaves.
void EditErrorSwitch(CSettingValue* setting);

// The engineering DEBUG menu: mechanism runs, console logs of computed
// curves, EEPROM and co-processor tools, stepper and slitter tests.
#pragma once

#include <cstdint>

#include "firmware/core/model.h"

constexpr uint32_t kDebugItems = kModel5310 ? 29 : 35;

// The settings a DEBUG item edits, in order, by their numbers in the table
// of settings (0 ends a row's list).
struct SDebugEdits {
  uint32_t ulItem;
  uint32_t aulSettings[3];
};
constexpr SDebugEdits kDebugEdits[] = {
    {6, {193, 194, 196}},  // "RlupSpdY", "RlupSpdMCO", "RibmtrSpeed"
#if !MODEL_5310
    {7, {245, 0, 0}},  // "8bit A/D:"
#endif
    {9, {233, 0, 0}},     // "CutLen[Line]:", before the feed-and-cut run
    {18, {235, 234, 0}},  // "StpmOn[sec]", "Env.Therm."
    {19, {236, 237, 0}},  // "EvnTherm8bAd:", "Sec:"
    {29, {89, 0, 0}},     // "Matte2TableUse"
};
// The ribbon tension of the ribbon-duty log ("Tnsion x10").
constexpr uint32_t kSettingDebugTension = 63;

void DebugMenuItem();
void PaperContItem();
void MspMenuItem();
void MspInfoImageItem();

// The co-processor information-memory images by their 6-character names:
// the image, or null.
const uint8_t* FindMspInfoImage(const char* name);
// 0 written, -1 no image of that name, -2 the write failed.
int32_t WriteMspInfoImage(const char* name);

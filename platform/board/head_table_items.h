// What the factory puts in flash for the print head: items 7-14 of every
// table-data parameter set (the coefficients of the print energy and of the
// position table, by thermistor reading) and the order to tune the head
// voltage at the first start-up.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/board/flash_image.h"

namespace board {

class SpiNorFlash;

namespace flash_image {

constexpr uint32_t kHeadTuningMarkerAddress = 0x3EFFFE;
constexpr uint16_t kHeadTuningMarker = 784;

// Items 7-14, 256 signed 16-bit words each (one per 8-bit reading), alike
// in every set.
std::vector<TableItem> HeadTableItems();
void ProgramHeadTuningMarker(SpiNorFlash& flash);

}  // namespace flash_image
}  // namespace board

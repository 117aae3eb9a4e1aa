// What the factory puts in flash for the print head: items 7-14 of every
// table-data parameter set (the coefficients of the print energy and of the
// position table, by thermistor reading) and the order to tune the head
// voltage at the first start-up.
#pragma once

#include <cstdint>
#include <vector>

namespace board {

class SpiNorFlash;

namespace flash_image {

constexpr uint32_t kFirstHeadItem = 7;
constexpr uint32_t kHeadItems = 8;         // items 7-14
constexpr uint32_t kHeadItemWords = 256;   // signed 16-bit, one per 8-bit reading
constexpr uint32_t kHeadItemBytes = kHeadItemWords * 2;
constexpr uint32_t kHeadTuningMarkerAddress = 0x3EFFFE;
constexpr uint16_t kHeadTuningMarker = 784;

// Items 7-14 of a parameter set, back to back (alike in every set).
std::vector<uint8_t> HeadItems();
void ProgramHeadTuningMarker(SpiNorFlash& flash);

}  // namespace flash_image
}  // namespace board

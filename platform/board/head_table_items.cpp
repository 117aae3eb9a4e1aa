#include "platform/board/head_table_items.h"

#include "platform/board/spi_nor_flash.h"

namespace board {
namespace flash_image {
namespace {

// Print energy (watts a dot x 100000) for environment reading e and head
// reading h: item8[e] / 100 x h + item9[e], more for a colder room and a
// colder head (higher readings). Item 7 and the position table's items 10-14
// stay 0: no square term, a straight table.
constexpr uint32_t kSlopeItem = 8;
constexpr int32_t kEnergyPerHeadStepHundredths = 3000;
constexpr int32_t kEnergyBase = 8000;
constexpr int32_t kEnergyPerRoomStep = 20;

void Put16(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> HeadItems() {
  std::vector<uint8_t> items(kHeadItems * kHeadItemBytes, 0);
  const size_t c1 = (kSlopeItem - kFirstHeadItem) * kHeadItemBytes;
  const size_t c0 = c1 + kHeadItemBytes;
  for (uint32_t e = 0; e < kHeadItemWords; ++e) {
    Put16(items, c1 + 2 * e, kEnergyPerHeadStepHundredths);
    Put16(items, c0 + 2 * e, kEnergyBase + kEnergyPerRoomStep * static_cast<int32_t>(e));
  }
  return items;
}

void ProgramHeadTuningMarker(SpiNorFlash& flash) {
  flash.Load(kHeadTuningMarkerAddress,
             {static_cast<uint8_t>(kHeadTuningMarker), static_cast<uint8_t>(kHeadTuningMarker >> 8)});
}

}  // namespace flash_image
}  // namespace board

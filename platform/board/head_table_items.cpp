#include "platform/board/head_table_items.h"

#include "platform/board/spi_nor_flash.h"

namespace board {
namespace flash_image {
namespace {

constexpr uint32_t kFirstItem = 7;
constexpr uint32_t kLastItem = 14;
constexpr uint32_t kItemWords = 256;

// Print energy (watts a dot x 100000) for environment reading e and head
// reading h: item8[e] / 100 x h + item9[e], more for a colder room and a
// colder head (higher readings). Item 7 and the position table's items 10-14
// stay 0: no square term, a straight table.
constexpr uint32_t kSlopeItem = 8;
constexpr uint32_t kBaseItem = 9;
constexpr int32_t kEnergyPerHeadStepHundredths = 3000;
constexpr int32_t kEnergyBase = 8000;
constexpr int32_t kEnergyPerRoomStep = 20;

int32_t Entry(uint32_t item, uint32_t e) {
  switch (item) {
    case kSlopeItem: return kEnergyPerHeadStepHundredths;
    case kBaseItem: return kEnergyBase + kEnergyPerRoomStep * static_cast<int32_t>(e);
    default: return 0;
  }
}

}  // namespace

std::vector<TableItem> HeadTableItems() {
  std::vector<TableItem> items;
  for (uint32_t number = kFirstItem; number <= kLastItem; ++number) {
    items.push_back({number, [number](uint32_t, uint32_t) {
                       std::vector<uint8_t> bytes(2 * kItemWords);
                       for (uint32_t e = 0; e < kItemWords; ++e) {
                         const int32_t value = Entry(number, e);
                         bytes[2 * e] = static_cast<uint8_t>(value);
                         bytes[2 * e + 1] = static_cast<uint8_t>(value >> 8);
                       }
                       return bytes;
                     }});
  }
  return items;
}

void ProgramHeadTuningMarker(SpiNorFlash& flash) {
  flash.Load(kHeadTuningMarkerAddress,
             {static_cast<uint8_t>(kHeadTuningMarker), static_cast<uint8_t>(kHeadTuningMarker >> 8)});
}

}  // namespace flash_image
}  // namespace board

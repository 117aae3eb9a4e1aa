#include "firmware/core/table_data.h"

#include "firmware/driver/board_driver.h"
#include "firmware/driver/spi_flash.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

namespace {

// Header fields.
constexpr uint32_t kDataOffset = 0;     // u16
constexpr uint32_t kChecksum = 42;      // u16
constexpr uint32_t kFormat = 64;        // u16
constexpr uint32_t kSetStride = 128;
constexpr uint32_t kSetCount = 132;
constexpr uint32_t kDataLength = 140;
constexpr uint32_t kItemCount = 144;
constexpr uint32_t kSetZero = 148;
constexpr uint16_t kFormatWord = 0x0401;
constexpr uint32_t kSetWords = 256;

FW_RAM uint32_t g_ulCurrentTableSet;

uint16_t Header16(uint32_t offset) {
  uint16_t value = 0;
  BspRead16(kTableMirrorBase + offset, &value);
  return value;
}

uint32_t Header32(uint32_t offset) {
  uint32_t value = 0;
  BspRead32(kTableMirrorBase + offset, &value);
  return value;
}

uint32_t DataStart() { return kTableMirrorBase + Header16(kDataOffset); }
uint32_t SetStart(uint32_t set) { return DataStart() + Header32(kSetZero) + Header32(kSetStride) * set; }

// The ones'-complement sum of the little-endian words, complemented; an odd
// last byte is left out.
uint16_t DataChecksum(uint32_t address, uint32_t length) {
  uint32_t sum = 0;
  for (uint32_t at = 0; at + 1 < length; at += 2) {
    uint16_t word = 0;
    BspRead16(address + at, &word);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum);
}

}  // namespace

int32_t LoadTable() {
  SpiFlashRead(board::BusToHost(kTableMirrorBase, kTableMirrorSize), kTableFlashAddress, kTableMirrorSize);
  const uint32_t data_offset = Header16(kDataOffset);
  const uint32_t length = Header32(kDataLength);
  if (length > kTableMirrorSize - data_offset) return -3;
  if (DataChecksum(DataStart(), length) != Header16(kChecksum)) return -2;
  if (Header16(kFormat) != kFormatWord) return -1;
  return 0;
}

uint32_t TableRamAddress(uint32_t offset) { return kTableMirrorBase + offset; }

int32_t SelectTableSet(uint32_t set) {
  if (set >= Header32(kSetCount)) return -1;
  g_ulCurrentTableSet = set;
  return 0;
}

int32_t GetTableWord(uint32_t set, uint32_t word, uint32_t* value) {
  if (word >= kSetWords) return -2;
  BspRead32(SetStart(set) + 4 * word, value);
  return 0;
}

int32_t GetCurrentTableWord(uint32_t word, uint32_t* value) { return GetTableWord(g_ulCurrentTableSet, word, value); }

int32_t GetTableItemAddress(uint32_t set, uint32_t item, uint32_t* address) {
  if (item >= Header32(kItemCount)) return -2;
  uint32_t item_offset = 0;
  BspRead32(DataStart() + 4 * item, &item_offset);
  *address = SetStart(set) + item_offset;
  return 0;
}

int32_t GetCurrentTableItemAddress(uint32_t item, uint32_t* address) {
  return GetTableItemAddress(g_ulCurrentTableSet, item, address);
}

int32_t ReadTableItemEntry(uint32_t item_address, uint32_t index, int16_t* value) {
  const uint64_t entry = static_cast<uint64_t>(item_address) + 2ull * index;
  if (item_address < kTableMirrorBase || entry + 2 > static_cast<uint64_t>(kTableMirrorBase) + kTableMirrorSize) return -1;
  uint16_t word = 0;
  BspRead16(static_cast<uint32_t>(entry), &word);
  *value = static_cast<int16_t>(word);
  return 0;
}

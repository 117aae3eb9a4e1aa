// The table data ("TABLE"): the image of printing parameter sets that the
// host writes into SPI flash at 0x2E0000, copied at start-up into its RAM
// mirror, from which the print code reads words and item addresses.
#pragma once

#include <cstdint>

constexpr uint32_t kTableFlashAddress = 0x2E0000;
constexpr uint32_t kTableMirrorBase = 0xC7E00000;
constexpr uint32_t kTableMirrorSize = 0x60000;

// Copies the image into the mirror and checks it: 0, -1 (format word), -2
// (checksum) or -3 (length).
int32_t LoadTable();
// The mirror address of an image offset.
uint32_t TableRamAddress(uint32_t offset);
// -1 and no change for a set not below the set count.
int32_t SelectTableSet(uint32_t set);
// Word 0-255 of a set (-2 above); the u32 at the set's start + 4 x word.
int32_t GetTableWord(uint32_t set, uint32_t word, uint32_t* value);
int32_t GetCurrentTableWord(uint32_t word, uint32_t* value);
// The mirror address of a set's item (-2 for an item not below the count).
int32_t GetTableItemAddress(uint32_t set, uint32_t item, uint32_t* address);
int32_t GetCurrentTableItemAddress(uint32_t item, uint32_t* address);
// Entry `index` of an item read as a signed 16-bit word: 0, or -1 when the
// entry lies outside the mirror.
int32_t ReadTableItemEntry(uint32_t item_address, uint32_t index, int16_t* value);

// The table data ("TABLE"): up to 24 parameter sets of 32-bit words and
// data items, built outside the printer and updated by the host. It lives
// in flash and is read from a RAM mirror; the print code reads words and
// item addresses of the current set, or of the sets a job chooses.
#pragma once

#include <cstddef>
#include <cstdint>

struct PrintCommandParams;

constexpr uint32_t kTableFlash = 0x2E0000;
constexpr uint32_t kTableMirror = 0xC7E00000;
constexpr uint32_t kTableImageLimit = 0x60000;
constexpr uint32_t kTableFormat = 0x0401;
constexpr uint32_t kTableSetWords = 256;
constexpr uint32_t kTableMaxItems = 256;

// The image's header; the first 64 bytes have the layout of SProgramHeader.
struct STableHeader {
  uint16_t usDataOffset;  // where the data area starts, from the header start
  char acName[8];
  char acType[16];
  uint8_t ucVersion1;
  uint8_t ucReserved27;
  uint8_t ucVersion2;
  uint8_t ucReserved29;
  uint8_t ucVersion3;
  uint8_t ucReserved31;
  char acDate[10];
  uint16_t usChecksum;  // of the data area
  uint8_t aucReserved44[20];
  uint16_t usFormat;
  uint8_t aucReserved66[62];
  uint32_t ulSetStride;
  uint32_t ulSetCount;
  uint32_t ulReserved136;
  uint32_t ulDataLength;
  uint32_t ulItemCount;
  uint32_t ulSetZeroOffset;  // from the data start
};
static_assert(sizeof(STableHeader) == 152, "table header layout");
static_assert(offsetof(STableHeader, usChecksum) == 42, "table header layout");
static_assert(offsetof(STableHeader, usFormat) == 64, "table header layout");
static_assert(offsetof(STableHeader, ulSetStride) == 128, "table header layout");
static_assert(offsetof(STableHeader, ulSetZeroOffset) == 148, "table header layout");

// Start-up: flash into the mirror, then the checks. 0, -1 (format or a set
// layout the data cannot hold), -2 (checksum) or -3 (length).
int32_t LoadTable();
// Writes the image in the download buffer to flash, checked in full before
// anything is erased: 0, -1 (flash write or comparison), -2 (checksum,
// format or layout) or -3 (length).
int32_t UpdateTable();

uint32_t TableRamAddress(uint32_t offset);
// A header field from the mirror: one byte at 26, 28 and 30, 16 bits at 0,
// 42 and 64, 32 bits elsewhere.
uint32_t ReadTableHeaderField(uint32_t offset);

// 0, or -1 for a set not below the set count (the current set stays).
int32_t SelectTableSet(uint32_t set);
// Lookups: -2 for a set not below the set count, a word above 255, an item
// not below the item count, or an address outside the mirror.
int32_t GetTableWord(uint32_t set, uint32_t word, uint32_t* value);
int32_t GetCurrentTableWord(uint32_t word, uint32_t* value);
int32_t GetTableItemAddress(uint32_t set, uint32_t item, uint32_t* address);
int32_t GetCurrentTableItemAddress(uint32_t item, uint32_t* address);
// Entry `index` of an item read as a signed 16-bit word: 0, or -1 when the
// entry lies outside the mirror (nothing written).
int32_t ReadTableItemEntry(uint32_t item_address, uint32_t index, int16_t* value);

// The four sets (yellow, magenta, cyan, overcoat) of a job, by the head
// type and the job's kind, finish and layout codes.
int32_t SelectTableSetsByHead(uint32_t* sets, uint32_t kind, uint32_t finish, uint32_t layout);
int32_t SelectJobTableSets(uint32_t* sets, const PrintCommandParams& job);

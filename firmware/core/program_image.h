// The 64-byte header that begins the boot program, the main package and the
// table-data image in SPI flash.
#pragma once

#include <cstddef>
#include <cstdint>

struct SProgramHeader {
  uint16_t usDataOffset;    // where the checked data starts, from the header start
  char acName[8];
  char acType[16];          // a main package's type begins with "PXR-R7710"
  char acVersionMajor[2];   // two hexadecimal digits
  char acVersionMinor[2];   // two hexadecimal digits
  uint8_t aucVersion3[2];
  char acDate[10];
  uint16_t usChecksum;      // of the table-data image's data area
  uint8_t aucReserved1[4];
  uint16_t ausLength[2];    // length of the checked data, low half first
  uint8_t aucReserved2[12];
};
static_assert(sizeof(SProgramHeader) == 64, "program header layout");
static_assert(offsetof(SProgramHeader, acVersionMajor) == 26, "program header layout");
static_assert(offsetof(SProgramHeader, usChecksum) == 42, "program header layout");
static_assert(offsetof(SProgramHeader, ausLength) == 48, "program header layout");

constexpr uint32_t kImageBootProgram = 0;
constexpr uint32_t kImageMainProgram = 1;

// Copies the header of the main package (which non-zero) or of the boot
// program (which 0) from SPI flash.
int32_t ReadImageHeader(uint32_t which, SProgramHeader* destination);

// The version word (major << 8) | minor of a main or boot program header.
uint16_t ProgramVersion(const SProgramHeader& header);

// The 64-byte header that begins the boot program, the main package and the
// table-data image in SPI flash, the RAM copies start-up reads of them, and
// the two checksums of the images.
#pragma once

#include <cstddef>
#include <cstdint>

struct SProgramHeader {
  uint16_t usDataOffset;  // where the checked data starts, from the header start
  char acName[8];
  char acType[16];         // a main package's type begins with "PXR-R7710"
  char acVersionMajor[2];  // two hexadecimal digits
  char acVersionMinor[2];  // two hexadecimal digits
  uint8_t aucVersion3[2];
  char acDate[10];
  uint16_t usChecksum;  // of the table-data image's data area
  uint8_t aucReserved1[4];
  uint16_t ausLength[2];  // length of the checked data, low half first
  uint8_t aucReserved2[12];
};
static_assert(sizeof(SProgramHeader) == 64, "program header layout");
static_assert(offsetof(SProgramHeader, acVersionMajor) == 26, "program header layout");
static_assert(offsetof(SProgramHeader, usChecksum) == 42, "program header layout");
static_assert(offsetof(SProgramHeader, ausLength) == 48, "program header layout");

constexpr uint32_t kImageBootProgram = 0;
constexpr uint32_t kImageMainProgram = 1;

constexpr uint32_t kMainPackageFlash = 0x100000;
constexpr uint32_t kMainPackageLimit = 0x1A0000;  // 26 sectors
constexpr uint32_t kDownloadBuffer = 0xC0800000;

// Copies the header of the main package (which non-zero) or of the boot
// program (which 0) from SPI flash.
int32_t ReadImageHeader(uint32_t which, SProgramHeader* destination);
// Start-up: the boot and main program headers and the first 64 bytes of the
// table-data image into their RAM copies.
void ReadImageHeaders();
extern SProgramHeader g_sBootProgramHeader;
extern SProgramHeader g_sMainProgramHeader;
extern SProgramHeader g_sTableImageHeader;

// The version word (major << 8) | minor of a main or boot program header.
uint16_t ProgramVersion(const SProgramHeader& header);

// Copies bytes of NOR or SDRAM through the board driver's window.
void ReadThroughWindow(uint32_t address, void* destination, uint32_t length);

// The package sum over `length` bytes at an SDRAM address (window reads):
// 0 when it checks, else -1.
int32_t CheckPackageChecksum(uint32_t address, uint32_t length);
// The complemented ones'-complement sum of the little-endian words of
// `length` bytes (a last odd byte left out). Source 1 reads memory
// directly, any other the board driver's window reads. 0.
constexpr uint32_t kChecksumSourceMemory = 1;
constexpr uint32_t kChecksumSourceWindow = 0;
int32_t ComputeImageChecksum(uint32_t address, uint32_t length, uint16_t* output, uint32_t source);
// 0 when the checksum equals `expected`, else -1.
int32_t VerifyImageChecksum(uint32_t address, uint32_t length, uint16_t expected, uint32_t source);

// Checks a main package in SDRAM: 0, -1 (length above 0x1A0000 or package
// sum wrong) or -2 (program type).
int32_t CheckFirmwarePackage(uint32_t address);
// The length of the checked data a main package's header gives.
uint32_t MainPackageLength(const SProgramHeader& header);
// The header's part of that check: 0, -1 (length) or -2 (program type).
int32_t CheckMainPackageHeader(const SProgramHeader& header);

/*
 * Copies program headers out of SPI flash and checks images by their 16-bit sums.
 * CheckFirmwarePackage tests the header and then lets CheckPackageChecksum sum the data; both sums
 * get their bytes from ForEachPiece, which reads memory directly or goes through the board
 * driver's window. Apart from the three RAM headers that ReadImageHeaders fills, nothing is kept
 * between calls.
 */
#include "firmware/core/program_image.h"

#include <algorithm>
#include <cstring>

#include "firmware/core/num_text.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/spi_flash.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

FW_RAM SProgramHeader g_sBootProgramHeader;
FW_RAM SProgramHeader g_sMainProgramHeader;
FW_RAM SProgramHeader g_sTableImageHeader;

namespace {

constexpr uint32_t kBootProgramHeader = 0x0A0000;
constexpr uint32_t kTableImageFlash = 0x2E0000;
constexpr char kMainPackageType[] = "PXR-R7710";
// Leaves out the terminating NUL: 9 characters are compared and the rest of acType may hold
// anything.
constexpr uint32_t kTypeCompared = sizeof(kMainPackageType) - 1;
constexpr uint32_t kWindowPiece = 256;  // 128 words

// Visits the bytes in window-sized pieces (source other than memory) or as
// one run of memory.
template <class Visit>
void ForEachPiece(uint32_t address, uint32_t length, uint32_t source, Visit visit) {
  if (source == kChecksumSourceMemory) {
    if (const uint8_t* bytes = static_cast<const uint8_t*>(board::BusToHost(address, length))) visit(bytes, length);
    return;
  }
  uint8_t piece[kWindowPiece];
  for (uint32_t done = 0; done < length; done += kWindowPiece) {
    const uint32_t count = std::min(kWindowPiece, length - done);
    ReadThroughWindow(address + done, piece, count);
    visit(piece, count);
  }
}

// Adds the carries above bit 15 back into the low half: 0x2FFFD gives 0xFFFD + 2 = 0xFFFF. One
// pass can leave a new carry, as 0x1FFFF gives 0x10000.
uint32_t Fold(uint32_t sum) { return (sum & 0xFFFF) + (sum >> 16); }

}  // namespace

void ReadThroughWindow(uint32_t address, void* destination, uint32_t length) {
  const uint32_t request[2] = {address, length};
  // The window must be set first, because the read call is given only a destination.
  BspSetWindow(request);
  BspReadWindow(destination);
}

int32_t ReadImageHeader(uint32_t which, SProgramHeader* destination) {
  return SpiFlashRead(destination, which != 0 ? kMainPackageFlash : kBootProgramHeader, sizeof(*destination));
}

void ReadImageHeaders() {
  ReadImageHeader(kImageBootProgram, &g_sBootProgramHeader);
  ReadImageHeader(kImageMainProgram, &g_sMainProgramHeader);
  SpiFlashRead(&g_sTableImageHeader, kTableImageFlash, sizeof g_sTableImageHeader);
}

uint16_t ProgramVersion(const SProgramHeader& header) {
  return static_cast<uint16_t>(ParseHex(header.acVersionMajor, 2) << 8 | ParseHex(header.acVersionMinor, 2));
}

int32_t CheckPackageChecksum(uint32_t address, uint32_t length) {
  uint32_t sum = 0;
  // Pieces are even-sized, so only the very last byte can be odd.
  ForEachPiece(address, length, kChecksumSourceWindow, [&](const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i += 2) sum += bytes[i] | (i + 1 < count ? bytes[i + 1] << 8 : 0);
  });
  // The second fold takes in a carry left by the first. A sum of 0, as from zero length, fails.
  return Fold(Fold(sum)) == 0xFFFF ? 0 : -1;
}

int32_t ComputeImageChecksum(uint32_t address, uint32_t length, uint16_t* output, uint32_t source) {
  uint32_t sum = 0;
  ForEachPiece(address, length & ~1u, source, [&](const uint8_t* bytes, uint32_t count) {
    // Folding after each word keeps the sum within 16 bits. Words 0x0201 and 0xFFFF make 0x10200,
    // which folds to 0x0201 and gives the output 0xFDFE.
    for (uint32_t i = 0; i + 1 < count; i += 2) sum = Fold(sum + (bytes[i] | bytes[i + 1] << 8));
  });
  *output = static_cast<uint16_t>(~sum);
  return 0;
}

int32_t VerifyImageChecksum(uint32_t address, uint32_t length, uint16_t expected, uint32_t source) {
  uint16_t checksum = 0;
  ComputeImageChecksum(address, length, &checksum, source);
  return checksum == expected ? 0 : -1;
}

int32_t CheckFirmwarePackage(uint32_t address) {
  SProgramHeader header;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&header);
  for (uint32_t i = 0; i < sizeof header; ++i) BspRead8(address + i, &bytes[i]);
  // The header goes first because its length sets how much is summed; a wrong type or too great a
  // length ends the check here.
  if (const int32_t result = CheckMainPackageHeader(header)) return result;
  return CheckPackageChecksum(address + header.usDataOffset, MainPackageLength(header));
}

uint32_t MainPackageLength(const SProgramHeader& header) {
  // Halves 0x0000 and 0x0010 give 0x100000.
  return header.ausLength[0] | static_cast<uint32_t>(header.ausLength[1]) << 16;
}

int32_t CheckMainPackageHeader(const SProgramHeader& header) {
  if (std::memcmp(header.acType, kMainPackageType, kTypeCompared) != 0) return -2;
  return MainPackageLength(header) > kMainPackageLimit ? -1 : 0;
}

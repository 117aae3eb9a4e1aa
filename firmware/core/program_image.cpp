#include "firmware/core/program_image.h"

#include <cstring>

#include "firmware/core/num_text.h"

int32_t ReadImageHeader(uint32_t /*which*/, SProgramHeader* destination) {
  // There is no SPI flash access yet: the header reads as erased flash, which
  // carries no version.
  std::memset(destination, 0xFF, sizeof(*destination));
  return -1;
}

uint16_t ProgramVersion(const SProgramHeader& header) {
  return static_cast<uint16_t>(ParseHex(header.acVersionMajor, 2) << 8 | ParseHex(header.acVersionMinor, 2));
}

#include "firmware/core/program_image.h"

#include "firmware/core/num_text.h"
#include "firmware/driver/spi_flash.h"

namespace {

constexpr uint32_t kBootProgramHeader = 0x0A0000;
constexpr uint32_t kMainPackageHeader = 0x100000;

}  // namespace

int32_t ReadImageHeader(uint32_t which, SProgramHeader* destination) {
  return SpiFlashRead(destination, which != 0 ? kMainPackageHeader : kBootProgramHeader, sizeof(*destination));
}

uint16_t ProgramVersion(const SProgramHeader& header) {
  return static_cast<uint16_t>(ParseHex(header.acVersionMajor, 2) << 8 | ParseHex(header.acVersionMinor, 2));
}

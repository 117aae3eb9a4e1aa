#include "firmware/driver/spi_flash.h"

#include "firmware/driver/board_driver.h"

namespace {

constexpr uint32_t kSetData01 = 0x01E26018;
constexpr uint32_t kFpgaReadyLine = 1u << 30;  // GP1[14]

}  // namespace

void SetFpgaReadyLine() { BspWrite32(kSetData01, kFpgaReadyLine); }

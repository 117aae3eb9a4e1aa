/*
 * Drives the serial flash through framed SPI transfers and loads the FPGA image from it. An erase
 * or program step sends write enable, then the command, then polls the busy bit; the first nonzero
 * result ends that chain. The public erase, write and read functions check the range before the
 * chip sees a command. The FPGA load builds on the read: first a length word, then the image into
 * SDRAM, then the configuration call.
 */
#include "firmware/driver/spi_flash.h"

#include <algorithm>

#include "firmware/driver/board_driver.h"
#include "firmware/driver/memory_map.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/spi_driver.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kFlashPort = 1;
constexpr uint32_t kHoldSelect = 0;
constexpr uint32_t kEndFrame = 1;

constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kSectorErase = 0xD8;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kFastRead = 0x0B;
constexpr uint8_t kStatusBusy = 1u << 0;

constexpr uint32_t kEraseTries = 4;
// The chip's own worst cases with a margin: a stuck chip must not hang the
// caller.
constexpr SYSTIM kEraseLimitMs = 3000;
constexpr SYSTIM kPageLimitMs = 10;

constexpr uint32_t kFpgaLengthAddress = 0x250000;
constexpr uint32_t kFpgaImageAddress = 0x250004;
constexpr uint32_t kFpgaStaging = 0xC0700000;
constexpr uint32_t kFpgaStagingSize = 0x100000;  // up to the download buffer
constexpr uint32_t kSourceBus = 1;

constexpr uint32_t kSetData01 = 0x01E26018;
constexpr uint32_t kFpgaReadyLine = 1u << 30;  // GP1[14]

int32_t SendCommand(uint8_t command) { return spi_driver_transfer(kFlashPort, 1, &command, 0, nullptr, kEndFrame); }

int32_t SendAddressed(uint8_t command, uint32_t address, uint32_t end_flag) {
  const uint8_t bytes[4] = {command, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                            static_cast<uint8_t>(address)};
  return BspSpiTransfer(kFlashPort, sizeof bytes, bytes, 0, nullptr, end_flag);
}

SYSTIM Now() {
  SYSTIM now = 0;
  get_tim(&now);
  return now;
}

// Polls the status until the busy bit clears: 0, a failing transfer's
// result, or -1 once the limit has passed.
int32_t WaitReady(SYSTIM limit_ms) {
  const SYSTIM start = Now();
  for (;;) {
    const uint8_t command = kReadStatus;
    uint8_t status = 0;
    const int32_t result = spi_driver_transfer(kFlashPort, 1, &command, 1, &status, kEndFrame);
    if (result != 0) return result;
    if ((status & kStatusBusy) == 0) return 0;
    if (Now() - start > limit_ms) return -1;
  }
}

int32_t EraseOnce(uint32_t address) {
  // The chip drops its write enable after an erase or program, so each attempt has to send it
  // again.
  int32_t result = SendCommand(kWriteEnable);
  if (result == 0) result = SendAddressed(kSectorErase, address, kEndFrame);
  if (result == 0) result = WaitReady(kEraseLimitMs);
  return result;
}

int32_t ProgramPiece(uint32_t address, const uint8_t* bytes, uint32_t count) {
  int32_t result = SendCommand(kWriteEnable);
  // The frame stays open so that the data sent next belongs to this program command; ending it
  // here would make the chip take the data as a new command.
  if (result == 0) result = SendAddressed(kPageProgram, address, kHoldSelect);
  if (result == 0) result = spi_driver_transfer(kFlashPort, count, bytes, 0, nullptr, kEndFrame);
  if (result == 0) result = WaitReady(kPageLimitMs);
  if (result == 0) result = SendCommand(kWriteDisable);
  return result;
}

}  // namespace

int32_t SpiFlashErase(uint32_t address) {
  if (!InBusRange(0, kSpiFlashSize, address, 1)) return -1;
  int32_t result = -1;
  // The first try plus three repeats: a chip that stays busy can hold the caller for about 12 s,
  // four waits of 3000 ms.
  for (uint32_t attempt = 0; attempt < kEraseTries && result != 0; ++attempt) result = EraseOnce(address);
  return result;
}

int32_t SpiFlashWrite(uint32_t address, const void* source, uint32_t length) {
  if (!InBusRange(0, kSpiFlashSize, address, length)) return -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  while (length > 0) {
    // A program command wraps around inside its page, so no piece may cross a page boundary.
    // Address 0x1F0 with 48 bytes gives 256 - 240 = 16 bytes first, then 32 from 0x200.
    const uint32_t piece = std::min(length, kSpiFlashPageSize - address % kSpiFlashPageSize);
    const int32_t result = ProgramPiece(address, bytes, piece);
    if (result != 0) return result;
    address += piece;
    bytes += piece;
    length -= piece;
  }
  return 0;
}

int32_t SpiFlashRead(void* destination, uint32_t address, uint32_t length) {
  if (!InBusRange(0, kSpiFlashSize, address, length)) return -1;
  // Fast read needs one dummy byte between the address and the data, hence the fifth byte.
  const uint8_t command[5] = {kFastRead, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address), 0};
  return BspSpiTransfer(kFlashPort, sizeof command, command, length, static_cast<uint8_t*>(destination), kEndFrame);
}

int32_t LoadFpgaFromSpiFlash() {
  uint8_t stored[4] = {};
  int32_t result = SpiFlashRead(stored, kFpgaLengthAddress, sizeof stored);
  // Little-endian: 56 34 02 00 gives 0x23456. The top byte is widened before its shift so that it
  // cannot run into the sign bit of an int.
  const uint32_t length =
      static_cast<uint32_t>(stored[0] | stored[1] << 8 | stored[2] << 16 | static_cast<uint32_t>(stored[3]) << 24);
  // Erased flash reads as a length far beyond the staging area: nothing to
  // load, and nothing may be copied past it.
  if (result == 0 && length > kFpgaStagingSize) result = -1;
  if (result == 0) result = SpiFlashRead(board::BusPtr<uint8_t>(kFpgaStaging), kFpgaImageAddress, length);
  if (result != 0) {
    // Only a failure before the configuration call is recorded here; after it, the call's own
    // result is returned.
    g_lFpgaConfigResult = result;
    return result;
  }
  BspWord block[4] = {length, kFpgaStaging, kSourceBus, 0};
  return BspConfigFpga(block);
}

// Bank 1 takes the upper half of the register, so pin 14 is bit 16 + 14 = 30. Zero bits written to
// a set register leave their pins alone, so no read is needed first.
void SetFpgaReadyLine() { BspWrite32(kSetData01, kFpgaReadyLine); }

#include "firmware/core/main_update.h"

#include <algorithm>
#include <cstring>

#include "firmware/core/host_request_records.h"
#include "firmware/core/lcd.h"
#include "firmware/core/msp_update.h"
#include "firmware/core/num_text.h"
#include "firmware/core/program_image.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/spi_flash.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kPackageSectors = kMainPackageLimit / kSpiFlashSectorSize;
constexpr uint32_t kErasePercentStep = 3;
constexpr uint16_t kLineLength = 16;
constexpr uint16_t kPercentColumn = 13;
constexpr uint32_t kComparePiece = 128;  // 64 words

void ShowLine(const char* text) { g_cLcd.WriteText(text, 0, kLineLength); }

void ShowPercent(uint32_t percent) {
  char text[3];
  g_cLcd.WriteText(DecToText(text, percent, 2), kPercentColumn, 2);
}

// The package from its header through the end of its checked data.
uint32_t PackageExtent() {
  uint16_t offset = 0, low = 0, high = 0;
  BspRead16(kDownloadBuffer, &offset);
  BspRead16(kDownloadBuffer + 48, &low);
  BspRead16(kDownloadBuffer + 50, &high);
  return offset + (low | static_cast<uint32_t>(high) << 16);
}

// Programs and compares a part of the package; 0, the write's failure or -1.
int32_t WritePart(uint32_t offset, uint32_t length) {
  const void* source = board::BusToHost(kDownloadBuffer + offset, length);
  const int32_t result = SpiFlashWrite(kMainPackageFlash + offset, source, length);
  if (result != 0) {
    syslog(LOG_EMERG, "Flash ROM Write Error");
    return result;
  }
  if (CompareFlashWithBuffer(kMainPackageFlash + offset, kDownloadBuffer + offset, length) != 0) {
    syslog(LOG_EMERG, "Flash ROM Compare Error");
    return -1;
  }
  return 0;
}

}  // namespace

int32_t CheckDownloadedPackage() {
  const int32_t result = CheckFirmwarePackage(kDownloadBuffer);
  // A package cut short checks against what the buffer held before it.
  const uint32_t announced = AnnouncedDownloadLength();
  if (result == 0 && (announced < PackageExtent() || announced > kMainPackageLimit)) return -1;
  return result;
}

int32_t UpdateMainFirmware() {
  ShowLine("Checking...     ");
  int32_t result = CheckDownloadedPackage();
  const uint32_t extent = PackageExtent();
  if (result != 0) {
    syslog(LOG_EMERG, result == -2 ? "Program Type Error (MAIN)" : "Download Checksum Error (MAIN)");
    return result;
  }
  // The running co-processor program's vectors, before the flash loses them.
  LoadBslPassword();
  // A package whose header is in had its co-processor program brought up
  // (the header goes in last): those vectors are the running program's.
  SProgramHeader inFlash;
  if (ReadImageHeader(kImageMainProgram, &inFlash) == 0 && CheckMainPackageHeader(inFlash) == 0) KeepBslPassword();

  ShowLine("Erasing...     %");
  for (uint32_t sector = 0; sector < kPackageSectors; ++sector) {
    ShowPercent(kErasePercentStep * (sector + 1));
    SpiFlashErase(kMainPackageFlash + sector * kSpiFlashSectorSize);
  }
  ShowLine("Updating...     ");
  // The header goes in last, once the rest compared equal and the
  // co-processor runs the new program: a cut-off or failed update never
  // shows the new version over an incomplete package or an old
  // co-processor program.
  const uint32_t head = std::min<uint32_t>(extent, sizeof(SProgramHeader));
  result = WritePart(head, extent - head);
  if (result != 0) return result;
  result = md_update_fw_to_msp_from_flash();
  if (result != 0) {
    syslog(LOG_EMERG, "MSP FW Write Error");
    return result;
  }
  return WritePart(0, head);
}

int32_t CompareFlashWithBuffer(uint32_t flash, uint32_t buffer, uint32_t length) {
  const uint32_t words = (length + 1) / 2;
  const uint32_t percent_step = words / 100;
  ShowLine("Verifying...   %");
  int32_t result = 0;
  uint8_t from_flash[kComparePiece];
  uint8_t from_buffer[kComparePiece];
  for (uint32_t done = 0; done < length;) {
    const uint32_t count = std::min(kComparePiece, length - done);
    SpiFlashRead(from_flash, flash + done, count);
    ReadThroughWindow(buffer + done, from_buffer, count);
    if (std::memcmp(from_flash, from_buffer, count) != 0) result = -1;
    done += count;
    const uint32_t words_done = (done + 1) / 2;
    if (percent_step != 0 && words_done % percent_step == 0) ShowPercent(std::min(words_done * 100 / words, 99u));
  }
  return result;
}

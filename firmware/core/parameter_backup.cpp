/*
 * Gathers the EEPROM mirror and the co-processor's information memory in one static buffer and
 * stores it as one flash block, which can be read back whole.
 */
#include "firmware/core/parameter_backup.h"

#include <cstring>

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/msp_update.h"
#include "firmware/driver/spi_flash.h"
#include "platform/kernel/crt.h"

namespace {

FW_RAM uint8_t g_aucBackupBuffer[kParameterBackupSize];

}  // namespace

int32_t BackupParametersToFlash() {
  // A 256-byte part fills only the first half of the EEPROM image.
  std::memset(g_aucBackupBuffer, 0, sizeof g_aucBackupBuffer);
  g_cEepromMng.CopyMirror(g_aucBackupBuffer, kParameterBackupInfoOffset);
  uint32_t count = 0;
  // Returning before any erase keeps the previous backup when the co-processor cannot be read.
  if (MspReadInfoMemory(g_aucBackupBuffer + kParameterBackupInfoOffset, &count) != 0) return -2;
  return WriteParameterBackup(g_aucBackupBuffer) == 0 ? 0 : -1;
}

int32_t WriteParameterBackup(const uint8_t* buffer) {
  // Flash programming only clears bits, so the erase must come first.
  if (SpiFlashErase(kParameterBackupFlash) != 0) return -1;
  return SpiFlashWrite(kParameterBackupFlash, buffer, kParameterBackupSize) == 0 ? 0 : -1;
}

int32_t ReadParameterBackup(uint8_t* buffer) {
  return SpiFlashRead(buffer, kParameterBackupFlash, kParameterBackupSize) == 0 ? 0 : -1;
}

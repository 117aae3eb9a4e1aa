// The parameter backup in flash: the EEPROM image and the co-processor's
// information memory (its calibration data), 768 bytes in one sector.
#pragma once

#include <cstdint>

constexpr uint32_t kParameterBackupFlash = 0x3F0000;
constexpr uint32_t kParameterBackupSize = 768;
constexpr uint32_t kParameterBackupInfoOffset = 512;

// Builds the backup and writes it: 0, -1 (flash) or -2 (the co-processor
// could not be read; nothing written).
int32_t BackupParametersToFlash();
// Erases the sector and, when that worked, programs the 768 bytes: 0 or -1.
int32_t WriteParameterBackup(const uint8_t* buffer);
// Reads the 768 bytes: 0 or -1.
int32_t ReadParameterBackup(uint8_t* buffer);

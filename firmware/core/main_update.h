// The main program update: the package the host sent into the download
// buffer is checked, written into the flash's package area and compared,
// and the co-processor's program is brought up to the new image.
#pragma once

#include <cstdint>

// 0, or the failing step's result (the package check's, -1 for an
// announced length that does not fit the package, the flash write's, -1
// for a difference, or the co-processor update's).
int32_t UpdateMainFirmware();
// Compares `length` bytes of flash with the SDRAM buffer: 0 when equal,
// else -1 (after the whole comparison).
int32_t CompareFlashWithBuffer(uint32_t flash, uint32_t buffer, uint32_t length);
// The image length the host announced in its update command.
uint32_t AnnouncedDownloadLength();

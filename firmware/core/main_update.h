// The main program update: the package the host sent into the download
// buffer is checked, written into the flash's package area and compared,
// and the co-processor's program is brought up to the new image.
#pragma once

#include <cstdint>

// The package check on the download buffer, which also wants the package
// whole within the length the host announced and the package area: 0, -1
// or -2.
int32_t CheckDownloadedPackage();
// 0, or the failing step's result (the package check's, the flash write's,
// -1 for a difference, or the co-processor update's).
int32_t UpdateMainFirmware();
// Compares `length` bytes of flash with the SDRAM buffer: 0 when equal,
// else -1 (after the whole comparison).
int32_t CompareFlashWithBuffer(uint32_t flash, uint32_t buffer, uint32_t length);

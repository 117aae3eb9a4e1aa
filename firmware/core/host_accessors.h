// Small accessors through which the USB task reads the application's serial
// number, the clock and tone curves (the image-processing block's beside
// its class, firmware/print/image_proc_param.h).
#pragma once

#include <cstdint>

// The printer serial number as start-up read it (8 characters).
void GetSerialNumber(char* buffer);
extern char g_acPrinterSerialNo[8];

// Mode 1 sets the clock from {second, minute, hour, day, month, year} and
// runs it; any other mode stops it. The clock call's result.
int32_t SetOrStopRtc(uint32_t mode, const uint8_t* time);
// The clock's six bytes; all 0 with a non-zero result when it cannot be read.
int32_t GetRtcBytes(uint8_t* time);

// Source 1 the flash copy, 2 the RAM curve: 0 and the curve's address, or -1.
int32_t GetToneCurveByCode(uint32_t source, uint8_t code, uint32_t* address);

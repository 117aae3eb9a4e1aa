// The 24 MHz free-running counter (upper half of Timer64P0) and the
// real-time clock.
#pragma once

#include <cstdint>

void HrTimerInit();
void HrTimerStop();
uint32_t HrTimerRead();
void HrTimerWaitUs(uint32_t us);
uint32_t HrTimerElapsedMs(uint32_t stamp, uint32_t* now);

// Time record of the clock, binary values; year 0-99.
struct SRtcTime {
  uint8_t ucSecond;
  uint8_t ucMinute;
  uint8_t ucHour;
  uint8_t ucDay;
  uint8_t ucMonth;
  uint8_t ucYear;
};
static_assert(sizeof(SRtcTime) == 6, "time record is six bytes");

int32_t RtcReadTime(SRtcTime* time);
int32_t RtcSetTime(const SRtcTime* time);
int32_t RtcStop();
int32_t RtcStart(const SRtcTime* time);
void RtcSoftReset();

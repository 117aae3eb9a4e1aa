// The millisecond time base on the kernel's system time, the microsecond
// time base on the FPGA's free-running counter, and the six numbered
// time-out slots. All waits here are busy waits: the application task never
// sleeps on the kernel.
#pragma once

#include <cstdint>

#include "firmware/driver/board_driver.h"

class CMsTimeBase {
 public:
  // Inline: every busy wait and time-out reads the tick.
  uint32_t GetTickMs() { return BspGetTick(); }
  uint32_t GetTickMs2() { return BspGetTick(); }  // the second, identical tick read of the class
  uint32_t MsDuration(uint32_t ms);
  uint32_t UsToMsDuration(uint32_t us);
  uint32_t ElapsedMs(uint32_t start, uint32_t now);
  uint32_t ElapsedSeconds(uint32_t start, uint32_t now);
  uint32_t WaitMs(uint32_t n);
};

class CUsTimeBase {
 public:
  int32_t InitUsTimer();
  int32_t StopUsTimer();
  int32_t RestartUsTimer();
  uint32_t GetTickUs();
  uint32_t MsToUs(uint32_t ms);
  uint32_t UsDuration(uint32_t us);
  uint32_t ElapsedUs(uint32_t start, uint32_t now);
  uint32_t WaitUs(uint32_t n);
};

extern CMsTimeBase& g_cMsTimeBase;
extern CUsTimeBase& g_cUsTimeBase;

// Shorthands the firmware uses for the two bases' busy waits.
inline uint32_t WaitMs(uint32_t n) { return g_cMsTimeBase.WaitMs(n); }
inline uint32_t WaitUs(uint32_t n) { return g_cUsTimeBase.WaitUs(n); }

// Time-out slots 1..6.
int32_t StartTimeoutSlot(uint32_t slot, uint32_t limit_ms);
uint32_t GetTimeoutRemaining(uint32_t slot);
int32_t IsTimeoutSlotRunning(uint32_t slot);
int32_t BusyWaitMs(uint32_t n);
uint32_t GetSlotTickMs();

// The component timing log: the last five measured move times (and slitter
// speeds) of each mechanism, kept in RAM and appended to flash for service
// analysis.
#pragma once

#include <cstdint>

constexpr uint32_t kTimingLogFlash = 0x3E0000;
constexpr uint32_t kTimingEntries = 32;
constexpr uint32_t kTimingLevels = 5;  // 0 the newest

// One measurement of every mechanism: entries 0-19 the head/pinch
// transitions, 20-21 the cutter's traverses, 22-23 the ribbon speed
// figures, 24-27 the slitters' speeds (mm/s), 28-29 the slit pinch's moves,
// 30-31 always 0.
struct SComponentTiming {
  uint16_t ausTimes[kTimingEntries];
};
static_assert(sizeof(SComponentTiming) == 64, "timing record layout");

// Level 0 (newest) to level 4: each entry's last five non-zero times.
extern SComponentTiming g_asTimingHistory[kTimingLevels];

// Takes the mechanisms' times into the history and appends a record; no
// record when every time is 0. 0.
int32_t WriteComponentTimingLog();
// Start-up: the record number from EEPROM and the history from its record.
int32_t ReadComponentTimingLog();

#include "firmware/core/hour_meter.h"

#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/hrtimer.h"
#include "platform/kernel/crt.h"

FW_RAM uint32_t g_ulHourMeterRun;
FW_RAM uint32_t g_ulHourMeterStamp;
FW_RAM uint32_t g_ulOnHours;
FW_RAM uint32_t g_ulOnMinutes;
FW_RAM uint32_t g_ulOnHoursSaved;
FW_RAM uint32_t g_ulOnMinutesSaved;

namespace {

constexpr uint32_t kMaxOnHours = 65535;
constexpr uint32_t kMsPerMinute = 60000;

}  // namespace

void UpdateHourMeter() {
  if (g_ulHourMeterRun == 0) {
    g_ulHourMeterStamp = HrTimerRead();  // time before start-up is not counted
    return;
  }
  if (g_ulOnHours >= kMaxOnHours) return;
  uint32_t now = 0;
  const uint32_t elapsed = HrTimerElapsedMs(g_ulHourMeterStamp, &now);
  if (elapsed < kMsPerMinute) return;
  // The rest beyond the minute is dropped.
  if (++g_ulOnMinutes > 59) {
    ++g_ulOnHours;
    g_ulOnMinutes = 0;
  }
  g_ulHourMeterStamp = now;
}

// The hours and the minutes live in two EEPROM slots; the saved copies
// follow only successful writes, so a failed write is tried again on the
// next pass.
void LoadHourMeter() {
  g_ulOnHoursSaved = 0;
  g_ulOnMinutesSaved = 0;
  EepParamAt(kEepSlotOnHours)->Read(&g_ulOnHoursSaved);
  EepParamAt(kEepSlotOnMinutes)->Read(&g_ulOnMinutesSaved);
  g_ulOnHours = g_ulOnHoursSaved;
  g_ulOnMinutes = g_ulOnMinutesSaved;
  SetStatusItem(kStatusItemOnHours, g_ulOnHours, 1);
}

void SaveHourMeter() {
  const uint32_t minutes = g_ulOnMinutes;
  if (minutes != g_ulOnMinutesSaved && EepParamAt(kEepSlotOnMinutes)->Write(&minutes) == 0) {
    g_ulOnMinutesSaved = minutes;
  }
  const uint32_t hours = g_ulOnHours;
  if (hours != g_ulOnHoursSaved && EepParamAt(kEepSlotOnHours)->Write(&hours) == 0) {
    g_ulOnHoursSaved = hours;
    SetStatusItem(kStatusItemOnHours, hours, 1);
  }
}

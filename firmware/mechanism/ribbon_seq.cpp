#include "firmware/mechanism/ribbon_seq.h"

#include "firmware/core/error_status.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/stepper.h"

int32_t SeqCheckSensorInWindow(CAdSensor* sensor, uint32_t level, uint32_t start, uint32_t window,
                               uint32_t error_code) {
  uint32_t count = 0;
  g_StpFeed.GetCountdown(&count);
  if (start - count > window) return 0;
  uint32_t seen = 0;
  sensor->GetLevel(&seen);
  if (seen == level) return 0;
  g_cErrorStatus.Raise(error_code, 0, 0);
  return -1;
}

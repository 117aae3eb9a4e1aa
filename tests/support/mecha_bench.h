// Firmware benches for the mechanisms and their sequences: what the start-up
// does before a sequence may run.
#pragma once

#include <cstdint>

#include "firmware/app/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/ramp_table.h"
#include "platform/board/board.h"

namespace mechtest {

// The microsecond time base, the paper-feed stepper's ticks and driver and
// the sensor-search ramp.
inline void PrepareFeed() {
  g_cUsTimeBase.InitUsTimer();
  BspIrqEnable(2);  // GP0[3]: stepper ticks
  BspIrqEnable(3);  // GP0[4]: feed-position ticks
  g_StpFeed.SetCurrent(1);
  WaitUs(10);
  g_StpFeed.ResetDriver();
  g_StpFeed.StampStopTime();
  g_cRampFeedSearch.SetTimerValues(700, 2600, 149);
}

// The feed, the SPI ports (the co-processor's A/D sensors) and a settled
// front-lock reading.
inline void PrepareMechanics() {
  uint32_t spi = 0;
  spi_driver_open(&spi);
  PrepareFeed();
  g_cCondMonitor.WaitLocksSettled();
}

inline bool ErrorSet(uint32_t code) {
  uint32_t set = 0;
  g_cErrorStatus.IsCodeSet(code, &set);
  return set != 0;
}

inline double Ms(vcpu::Nanos t) { return static_cast<double>(t) / vcpu::kMilli; }

}  // namespace mechtest

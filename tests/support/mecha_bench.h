// Firmware benches for the mechanisms and their sequences: what the start-up
// does before a sequence may run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "firmware/app/cond_monitor.h"
#include "firmware/base/model.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slitter_sequences.h"
#include "platform/board/board.h"
#include "tests/support/fw_state.h"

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

// The mechanics, the table data and the feed ramps built from it, and on
// the 5360 the slitter stepper's ticks: what the sequences need before
// they run. The table load's result (0 loaded).
inline int32_t PrepareSequences() {
  PrepareMechanics();
  const int32_t table = LoadTable();
  BuildFeedRampTables();
#if !MODEL_5310
  BspIrqEnable(5);  // GP7[11]: the slitter stepper's ticks
  g_StpSlitter.ResetDriver();
#endif
  return table;
}

#if !MODEL_5310
// The mechanics prepared and both slitter blades found home.
inline void PrepareSlitters() {
  PrepareMechanics();
  fwtest::SetPrinterSerial("Y0000001");
  ASSERT_EQ(SeqSlittersToHome(kSeqAbortDefault), 0);
}
#endif

// Where a slitter blade stands, in print dots.
inline double Dots(board::Mechanics& mech, board::Mechanics::Part part) {
  return mech.Position(part) / board::Mechanics::kSlitterCountsPerDot;
}

// The lengths of the pieces cut off the web while it runs, in lines, in
// the order they were cut (the web gets shorter by each one).
class CutLengths {
 public:
  explicit CutLengths(board::PaperPath& paper) : paper_(paper), web_(paper.WebLength()) { Sample(); }
  ~CutLengths() { vcpu::TheCpu().Cancel(event_); }
  const std::vector<double>& lengths() const { return lengths_; }

 private:
  void Sample() {
    if (paper_.WebLength() < web_ - 0.5) lengths_.push_back(web_ - paper_.WebLength());
    web_ = paper_.WebLength();
    event_ = vcpu::TheCpu().ScheduleIn(
        2 * vcpu::kMilli, [this] { Sample(); }, true);
  }

  board::PaperPath& paper_;
  double web_;
  std::vector<double> lengths_;
  vcpu::EventId event_;
};

inline double Ms(vcpu::Nanos t) { return static_cast<double>(t) / vcpu::kMilli; }

}  // namespace mechtest

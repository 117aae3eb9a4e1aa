// Ramp tables: the pulse-generator periods a stepper walks through, one
// entry per step, to accelerate from a start rate to a top rate within an
// up time along a cycloidal rate profile (and, read backwards, to
// decelerate). Built in the application task when their parameters change,
// never in the step interrupt.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

class CRampTable {
 public:
  static constexpr uint32_t kEntries = 4096;

  CRampTable(uint32_t* table, uint32_t rate_mode);

  // Line periods in microseconds per print line, turned into rates.
  int32_t SetSpeeds(uint32_t slow_line_period, uint32_t fast_line_period, uint32_t up_time_ms);
  // Rates in pulses per second.
  int32_t SetTimerValues(uint32_t start_rate, uint32_t top_rate, uint32_t up_time_ms);
  int32_t GetTable(uint32_t** table);
  // Index of the top-rate entry.
  int32_t GetCount(uint32_t* last_index);
  int32_t GetTopRate(uint32_t* top_rate);
  // Ids: 1 slow and 2 fast line period (setting one also sets the rate the
  // build starts or ends at), 3 up time, 4 rate mode (1-4).
  int32_t SetParam(uint32_t id, uint32_t value, uint32_t rebuild);
  int32_t GetParam(uint32_t id, uint32_t* value);
  int32_t Fill(uint32_t value, uint32_t first, uint32_t count);

  // Pulses per second for a line period by the rate mode.
  uint32_t ToPulseRate(uint32_t line_period_us) const;

 private:
  int32_t Build();

  uint32_t* m_pulTable;
  uint32_t m_ulSlowLinePeriod;
  uint32_t m_ulFastLinePeriod;
  uint32_t m_ulStartRate;
  uint32_t m_ulTopRate;
  uint32_t m_ulLastIndex;
  uint32_t m_ulUpTime;
  uint32_t m_ulRateMode;
};

// Print-feed pairs 1-4 (from the table data), rate mode 1.
extern CRampTable& g_cRampFeed1Up;
extern CRampTable& g_cRampFeed1Down;
extern CRampTable& g_cRampFeed2Up;
extern CRampTable& g_cRampFeed2Down;
extern CRampTable& g_cRampFeed3Up;
extern CRampTable& g_cRampFeed3Down;
extern CRampTable& g_cRampFeed4Up;
extern CRampTable& g_cRampFeed4Down;
// Paper-feed pairs of the ramp set-up, rate mode 2.
extern CRampTable& g_cRampPaperFeedBackUp;
extern CRampTable& g_cRampPaperFeedBackDown;
extern CRampTable& g_cRampChadCutPosiUp;
extern CRampTable& g_cRampChadCutPosiDown;
extern CRampTable& g_cRampPageCutPosiUp;
extern CRampTable& g_cRampPageCutPosiDown;
extern CRampTable& g_cRampNextPrintPosiUp;
extern CRampTable& g_cRampNextPrintPosiDown;
#if !MODEL_5310
extern CRampTable& g_cRampPaperFeedBackPanUp;
extern CRampTable& g_cRampPaperFeedBackPanDown;
extern CRampTable& g_cRampPageCutPosiPanUp;
extern CRampTable& g_cRampPageCutPosiPanDown;
extern CRampTable& g_cRampNextPrintPosiPanUp;
extern CRampTable& g_cRampNextPrintPosiPanDown;
#endif
// Fixed tables: the sensor-search feed and the stepper speed test.
extern CRampTable& g_cRampFeedSearch;
extern CRampTable& g_cRampSpeedTest;
#if !MODEL_5310
// Single ramps of the slitting, knock and extra feeds.
extern CRampTable& g_cRampSlittingMain;
extern CRampTable& g_cRampSlittingSlitter;
extern CRampTable& g_cRampPaperGuideSlitter;
extern CRampTable& g_cRampEjectSlitter;
extern CRampTable& g_cRampKnockMain;
extern CRampTable& g_cRampExtraFeedMain;
extern CRampTable& g_cRampExtraFeedSlitter;
#endif

// Constructs the ramp tables in their order (static initialisation).
void ConstructRampTables();

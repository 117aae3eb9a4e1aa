/*
 * Acceleration tables for the printer's steppers are computed here: each entry is the pulse
 * generator's count for one step as the rate climbs smoothly from a start rate to a top rate.
 * Speeds arrive as line periods or directly as pulse rates, and Build turns them into entries in a
 * buffer the object was given at construction. Build first walks the profile without storing, and
 * writes only once the ramp is known to fit. ConstructRampTables must run before the table objects
 * are used, since it gives them their buffers.
 */
#include "firmware/driver/ramp_table.h"

#include <cmath>

#include "firmware/base/model.h"
#include "firmware/driver/feed_conv.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

constexpr double kTwoPi = 6.28318;
// One tick of the pulse generator's half period: 1 / 30 MHz.
constexpr double kHalfPeriodTick = 1.0 / 30000000.0;

enum ERampParam : uint32_t {
  kParamSlowLinePeriod = 1,
  kParamFastLinePeriod = 2,
  kParamUpTime = 3,
  kParamRateMode = 4,
};

// Walks the cycloidal profile v(p) = a + (b - a)(p - sin(2 pi p) / 2 pi),
// one step of 1000 / v ms at a time, from p = 0 until a step starts at p of
// 1 or more. Stores the half period of each step when given a table and
// stops after limit + 1 steps; returns the number of steps.
uint32_t WalkProfile(uint32_t start_rate, uint32_t top_rate, uint32_t up_time_ms, uint32_t* table, uint32_t limit) {
  const double a = start_rate;
  const double rise = static_cast<double>(top_rate) - a;
  // Turns milliseconds into the fraction p of the ramp. Build refuses a zero time before it gets
  // here.
  const double k = 1.0 / up_time_ms;
  double t = 0.0;
  uint32_t steps = 0;
  double p;
  do {
    p = k * t;
    // The slope is zero at both ends, so acceleration sets in and fades gently. From 1000 to 3000
    // steps per second, v is 1000 at p = 0, about 2000 at 0.5 and about 3000 at 1.
    const double v = a + rise * (p - std::sin(kTwoPi * p) * (1 / kTwoPi));
    // The step's own duration decides where the next one samples the profile: at 1000 steps per
    // second it moves on by 1 ms.
    t += 1000.0 / v;
    // At 1000 steps per second the entry is about 30000. The fraction is cut off, not rounded.
    if (table != nullptr) table[steps] = static_cast<uint32_t>((1.0 / v) / kHalfPeriodTick);
    ++steps;
  } while (p < 1.0 && steps <= limit);
  return steps;
}

}  // namespace

CRampTable::CRampTable(uint32_t* table, uint32_t rate_mode)
    : m_pulTable(table),
      m_ulSlowLinePeriod(0),
      m_ulFastLinePeriod(0),
      m_ulStartRate(0),
      m_ulTopRate(0),
      m_ulLastIndex(0),
      m_ulUpTime(0),
      m_ulRateMode(rate_mode) {}

uint32_t CRampTable::ToPulseRate(uint32_t line_period_us) const {
  if (line_period_us == 0) return 0;  // no rate: the build refuses it
  // The half is added for rounding before the mode scales the rate. If a line took 4 steps and
  // 1000 microseconds, rate would be 4000.5, giving 4000 in mode 1, 2000 in mode 2, 8001 in mode 3
  // and 16002 in mode 4.
  const double rate = GetStepsPerLine() * 1000000.0 / line_period_us + 0.5;
  switch (m_ulRateMode) {
    case 2: return static_cast<uint32_t>(rate / 2);
    case 3: return static_cast<uint32_t>(rate * 2);
    case 4: return static_cast<uint32_t>(rate * 4);
    default: return static_cast<uint32_t>(rate);
  }
}

// Line periods are converted with the rate mode in force now, so a different mode has to be set
// beforehand.
int32_t CRampTable::SetSpeeds(uint32_t slow_line_period, uint32_t fast_line_period, uint32_t up_time_ms) {
  m_ulSlowLinePeriod = slow_line_period;
  m_ulFastLinePeriod = fast_line_period;
  m_ulStartRate = ToPulseRate(slow_line_period);
  m_ulTopRate = ToPulseRate(fast_line_period);
  m_ulUpTime = up_time_ms;
  return Build();
}

// Takes pulse rates as they are, without the rate mode. The stored line periods are left alone, so
// GetParam goes on reporting the earlier ones.
int32_t CRampTable::SetTimerValues(uint32_t start_rate, uint32_t top_rate, uint32_t up_time_ms) {
  m_ulStartRate = start_rate;
  m_ulTopRate = top_rate;
  m_ulUpTime = up_time_ms;
  return Build();
}

// Hands out the live buffer, not a copy: a later successful build changes what the caller sees.
int32_t CRampTable::GetTable(uint32_t** table) {
  *table = m_pulTable;
  return 0;
}

// The index of the last ramp entry, one less than the number of steps, and 0 until a build has
// succeeded.
int32_t CRampTable::GetCount(uint32_t* last_index) {
  *last_index = m_ulLastIndex;
  return 0;
}

int32_t CRampTable::GetTopRate(uint32_t* top_rate) {
  *top_rate = m_ulTopRate;
  return 0;
}

// Several parameters can be set with rebuild at 0 and the table built once with the last of them.
// An unknown id or mode returns -1 and changes nothing.
int32_t CRampTable::SetParam(uint32_t id, uint32_t value, uint32_t rebuild) {
  switch (id) {
    case kParamSlowLinePeriod:
      m_ulSlowLinePeriod = value;
      m_ulStartRate = ToPulseRate(value);
      break;
    case kParamFastLinePeriod:
      m_ulFastLinePeriod = value;
      m_ulTopRate = ToPulseRate(value);
      break;
    case kParamUpTime: m_ulUpTime = value; break;
    case kParamRateMode:
      if (value < 1 || value > 4) return -1;
      // The pulse rates already computed keep the old mode until their line periods are set again,
      // so set the mode before the periods.
      m_ulRateMode = value;
      break;
    default: return -1;
  }
  return rebuild == 1 ? Build() : 0;
}

int32_t CRampTable::GetParam(uint32_t id, uint32_t* value) {
  switch (id) {
    case kParamSlowLinePeriod: *value = m_ulSlowLinePeriod; return 0;
    case kParamFastLinePeriod: *value = m_ulFastLinePeriod; return 0;
    case kParamUpTime: *value = m_ulUpTime; return 0;
    case kParamRateMode: *value = m_ulRateMode; return 0;
    default: return -1;
  }
}

int32_t CRampTable::Fill(uint32_t value, uint32_t first, uint32_t count) {
  // Each value is bounded on its own before the sum is tested, so a huge count cannot wrap round
  // and pass. A start at kEntries is refused even for a count of 0.
  if (first >= kEntries || count > kEntries || first + count > kEntries) return -1;
  for (uint32_t i = first; i < first + count; ++i) m_pulTable[i] = value;
  return 0;
}

// A table that would not fit its buffer is refused like one with a zero
// rate or time, or a top rate below the start rate: the previous table
// stays, so a stepper that starts with it runs on the old entries.
int32_t CRampTable::Build() {
  // The zero tests come first because the walk divides by the time and the rates. Equal rates are
  // allowed and give a constant speed.
  if (m_ulUpTime == 0 || m_ulTopRate == 0 || m_ulStartRate == 0 || m_ulTopRate < m_ulStartRate ||
      WalkProfile(m_ulStartRate, m_ulTopRate, m_ulUpTime, nullptr, kEntries) > kEntries) {
    // Only the table and its last index stay as they were; the rate and time members already hold
    // the refused values.
    syslog(LOG_EMERG, "[Ramp] kept: Min = %u Max = %u Time = %u", static_cast<unsigned>(m_ulStartRate),
           static_cast<unsigned>(m_ulTopRate), static_cast<unsigned>(m_ulUpTime));
    return -1;
  }
  // The same inputs as the trial walk, so the count is the same and within the buffer.
  const uint32_t entries = WalkProfile(m_ulStartRate, m_ulTopRate, m_ulUpTime, m_pulTable, kEntries);
  // The rest of the buffer repeats the final entry, so an index past the ramp still gives the top
  // speed. For a ramp that fills the buffer, Fill refuses the empty range and nothing is left to
  // write.
  Fill(m_pulTable[entries - 1], entries, kEntries - entries);
  m_ulLastIndex = entries - 1;
  return 0;
}

// ---- the ramp tables of the printer ----

FW_OBJECT(CRampTable, g_cRampFeed1Up);
FW_OBJECT(CRampTable, g_cRampFeed1Down);
FW_OBJECT(CRampTable, g_cRampFeed2Up);
FW_OBJECT(CRampTable, g_cRampFeed2Down);
FW_OBJECT(CRampTable, g_cRampFeed3Up);
FW_OBJECT(CRampTable, g_cRampFeed3Down);
FW_OBJECT(CRampTable, g_cRampFeed4Up);
FW_OBJECT(CRampTable, g_cRampFeed4Down);
FW_OBJECT(CRampTable, g_cRampPaperFeedBackUp);
FW_OBJECT(CRampTable, g_cRampPaperFeedBackDown);
FW_OBJECT(CRampTable, g_cRampChadCutPosiUp);
FW_OBJECT(CRampTable, g_cRampChadCutPosiDown);
FW_OBJECT(CRampTable, g_cRampPageCutPosiUp);
FW_OBJECT(CRampTable, g_cRampPageCutPosiDown);
FW_OBJECT(CRampTable, g_cRampNextPrintPosiUp);
FW_OBJECT(CRampTable, g_cRampNextPrintPosiDown);
FW_OBJECT(CRampTable, g_cRampPaperFeedBackPanUp);
FW_OBJECT(CRampTable, g_cRampPaperFeedBackPanDown);
FW_OBJECT(CRampTable, g_cRampPageCutPosiPanUp);
FW_OBJECT(CRampTable, g_cRampPageCutPosiPanDown);
FW_OBJECT(CRampTable, g_cRampNextPrintPosiPanUp);
FW_OBJECT(CRampTable, g_cRampNextPrintPosiPanDown);
FW_OBJECT(CRampTable, g_cRampFeedSearch);
FW_OBJECT(CRampTable, g_cRampSpeedTest);
FW_OBJECT(CRampTable, g_cRampSlittingMain);
FW_OBJECT(CRampTable, g_cRampSlittingSlitter);
FW_OBJECT(CRampTable, g_cRampPaperGuideSlitter);
FW_OBJECT(CRampTable, g_cRampEjectSlitter);
FW_OBJECT(CRampTable, g_cRampKnockMain);
FW_OBJECT(CRampTable, g_cRampExtraFeedMain);
FW_OBJECT(CRampTable, g_cRampExtraFeedSlitter);

namespace {

// One row ties a table object to its rate mode and tells whether this model constructs it.
struct SRampTableDef {
  CRampTable* pcTable;
  uint32_t ulRateMode;
  bool bBuilt;  // this model has the feed the table serves
};

// Construction order.
const SRampTableDef kRampTables[] = {
    {&g_cRampFeed1Up, 1, true},
    {&g_cRampFeed1Down, 1, true},
    {&g_cRampFeed2Up, 1, true},
    {&g_cRampFeed2Down, 1, true},
    {&g_cRampFeed3Up, 1, true},
    {&g_cRampFeed3Down, 1, true},
    {&g_cRampFeed4Up, 1, true},
    {&g_cRampFeed4Down, 1, true},
    {&g_cRampPaperFeedBackUp, 2, true},
    {&g_cRampPaperFeedBackDown, 2, true},
    {&g_cRampChadCutPosiUp, 2, true},
    {&g_cRampChadCutPosiDown, 2, true},
    {&g_cRampPageCutPosiUp, 2, true},
    {&g_cRampPageCutPosiDown, 2, true},
    {&g_cRampNextPrintPosiUp, 2, true},
    {&g_cRampNextPrintPosiDown, 2, true},
    {&g_cRampPaperFeedBackPanUp, 2, kHasPanorama},
    {&g_cRampPaperFeedBackPanDown, 2, kHasPanorama},
    {&g_cRampPageCutPosiPanUp, 2, kHasPanorama},
    {&g_cRampPageCutPosiPanDown, 2, kHasPanorama},
    {&g_cRampNextPrintPosiPanUp, 2, kHasPanorama},
    {&g_cRampNextPrintPosiPanDown, 2, kHasPanorama},
    {&g_cRampFeedSearch, 1, true},
    {&g_cRampSpeedTest, 1, true},
    {&g_cRampSlittingMain, 1, kHasSlitter},
    {&g_cRampSlittingSlitter, 1, kHasSlitter},
    {&g_cRampPaperGuideSlitter, 1, kHasSlitter},
    {&g_cRampEjectSlitter, 1, kHasSlitter},
    {&g_cRampKnockMain, 1, kHasSlitter},
    {&g_cRampExtraFeedMain, 1, kHasSlitter},
    {&g_cRampExtraFeedSlitter, 1, kHasSlitter},
};

// Counts the rows whether or not the model builds them: 18 common, 6 panorama and 7 slitter. A new
// row needs this number and the matching term of kRampTableCount raised together.
static_assert(sizeof kRampTables / sizeof kRampTables[0] == 31, "ramp tables of both models");
constexpr uint32_t kRampTableCount = 18 + (kHasPanorama ? 6 : 0) + (kHasSlitter ? 7 : 0);

// Sized for the built tables alone: a model with panorama but no slitter has 18 + 6 = 24 buffers.
FW_RAM uint32_t g_aulRampBuffers[kRampTableCount][CRampTable::kEntries];

}  // namespace

void ConstructRampTables() {
  uint32_t built = 0;
  for (const SRampTableDef& def : kRampTables) {
    // Buffers go out in row order and skipped rows use none, so a table's buffer number can differ
    // from its row. The bound keeps the index inside the array if more rows are marked built than
    // were counted. Tables of a feed the model lacks are not constructed and must not be used.
    if (def.bBuilt && built < kRampTableCount) FwConstruct(*def.pcTable, g_aulRampBuffers[built++], def.ulRateMode);
  }
}

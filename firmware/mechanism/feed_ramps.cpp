/*
 * Builds the stepper ramp tables, most of them from runs of consecutive setting numbers.
 * BuildFeedRampTables does the full rebuild: the shared tables first, then the model's registered
 * builder if there is one. BuildRampPair and BuildRampSingle apply the same setting layout to
 * tables that the caller supplies.
 */
#include "firmware/mechanism/feed_ramps.h"

#include "firmware/core/parameter_table.h"
#include "firmware/driver/ramp_table.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

FW_RAM int32_t (*g_pfnModelRampTables)();

// A pair: settings Min PPS, Max PPS, Up Time, Down Time from its first
// number on; an acceleration and a deceleration table.
struct SRampPair {
  // The other three settings must follow without a gap: with 40 here, the maximum is read from 41,
  // the up time from 42 and the down time from 43.
  uint32_t ulFirstSetting;
  CRampTable& cUp;
  CRampTable& cDown;
  const char* pszLog;  // null: not logged
};

uint32_t Rate(uint32_t number) { return static_cast<uint32_t>(SettingValue(number)); }

int32_t BuildPair(const SRampPair& pair) {
  const uint32_t min = Rate(pair.ulFirstSetting);
  const uint32_t max = Rate(pair.ulFirstSetting + 1);
  const uint32_t up = Rate(pair.ulFirstSetting + 2);
  const uint32_t down = Rate(pair.ulFirstSetting + 3);
  if (pair.pszLog != nullptr) {
    syslog(LOG_EMERG, pair.pszLog, static_cast<int>(min), static_cast<int>(max), static_cast<int>(up),
           static_cast<int>(down));
  }
  // Both tables share the two speed limits and differ only in their ramp time.
  pair.cUp.SetTimerValues(min, max, up);
  return pair.cDown.SetTimerValues(min, max, down);
}

}  // namespace

int32_t BuildRampPair(uint32_t first_setting, CRampTable& up, CRampTable& down) {
  return BuildPair({first_setting, up, down, nullptr});
}

int32_t BuildRampSingle(uint32_t first_setting, CRampTable& table) {
  return table.SetTimerValues(Rate(first_setting), Rate(first_setting + 1), Rate(first_setting + 2));
}

int32_t BuildPageCutPosiRamps() {
  return BuildRampPair(kSettingPageCutPosiMinPps, g_cRampPageCutPosiUp, g_cRampPageCutPosiDown);
}

int32_t BuildFeedRampTables() {
  g_cRampFeedSearch.SetTimerValues(700, 2600, 149);
  BuildPair({kSettingPaperFeedBackMinPps, g_cRampPaperFeedBackUp, g_cRampPaperFeedBackDown,
             "[Feed1] Min = %d Max = %d UpTime = %d DnTime = %d"});
  BuildPair({kSettingChadCutPosiMinPps, g_cRampChadCutPosiUp, g_cRampChadCutPosiDown,
             "[Feed2] Min = %d Max = %d UpTime = %d DnTime = %d"});
  BuildPageCutPosiRamps();
  BuildPair({kSettingNextPrintPosiMinPps, g_cRampNextPrintPosiUp, g_cRampNextPrintPosiDown,
             "[Feed4] Min = %d Max = %d UpTime = %d DnTime = %d"});
  const int32_t result = g_cRampSpeedTest.SetTimerValues(500, 4000, 100);
  // With no builder registered, the result is that of the speed test ramp alone.
  return g_pfnModelRampTables != nullptr ? g_pfnModelRampTables() : result;
}

// There is one slot, so a later registration replaces the earlier one and null removes it.
void RegisterModelRampTables(int32_t (*build)()) { g_pfnModelRampTables = build; }

/*
 * Fills the feed ramp tables from the settings, reading them again on each call.
 * BuildFeedRampTables builds the whole set; the page cut pair and the panorama pairs have
 * functions of their own, which it calls too, so they can also be rebuilt alone. The slitter and
 * panorama tables are left out of the 5310 build. Each function returns only the result of its
 * last table.
 */
#include "firmware/core/feed_ramps.h"

#include "firmware/core/parameter_table.h"
#include "firmware/mechanism/ramp_table.h"
#include "platform/kernel/itron.h"

namespace {

// A pair: settings Min PPS, Max PPS, Up Time, Down Time from its first
// number on; an acceleration and a deceleration table.
struct SRampPair {
  // The other three settings are read at +1, +2 and +3, so their numbers must stay consecutive.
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
  // The text must take four %d values in the order minimum, maximum, up time, down time.
  if (pair.pszLog != nullptr) {
    syslog(LOG_EMERG, pair.pszLog, static_cast<int>(min), static_cast<int>(max), static_cast<int>(up),
           static_cast<int>(down));
  }
  pair.cUp.SetTimerValues(min, max, up);
  return pair.cDown.SetTimerValues(min, max, down);
}

#if !MODEL_5310
// A single ramp: settings Min PPS, Max PPS, UpDown[ms] from its first number on.
int32_t BuildSingle(uint32_t first_setting, CRampTable& table) {
  return table.SetTimerValues(Rate(first_setting), Rate(first_setting + 1), Rate(first_setting + 2));
}
#endif

}  // namespace

int32_t BuildPageCutPosiRamps() {
  // The null text means that this pair is built without a log line.
  return BuildPair({kSettingPageCutPosiMinPps, g_cRampPageCutPosiUp, g_cRampPageCutPosiDown, nullptr});
}

#if !MODEL_5310
int32_t BuildPanoramaRamps() {
  BuildPair({kSettingPaperFeedBackPanMinPps, g_cRampPaperFeedBackPanUp, g_cRampPaperFeedBackPanDown, nullptr});
  BuildPair({kSettingPageCutPosiPanMinPps, g_cRampPageCutPosiPanUp, g_cRampPageCutPosiPanDown, nullptr});
  return BuildPair({kSettingNextPrintPosiPanMinPps, g_cRampNextPrintPosiPanUp, g_cRampNextPrintPosiPanDown, nullptr});
}
#endif

int32_t BuildFeedRampTables() {
  // Fixed values instead of settings: 700 to 2600 with a time of 149.
  g_cRampFeedSearch.SetTimerValues(700, 2600, 149);
  BuildPair({kSettingPaperFeedBackMinPps, g_cRampPaperFeedBackUp, g_cRampPaperFeedBackDown,
             "[Feed1] Min = %d Max = %d UpTime = %d DnTime = %d"});
  BuildPair({kSettingChadCutPosiMinPps, g_cRampChadCutPosiUp, g_cRampChadCutPosiDown,
             "[Feed2] Min = %d Max = %d UpTime = %d DnTime = %d"});
  BuildPageCutPosiRamps();
  BuildPair({kSettingNextPrintPosiMinPps, g_cRampNextPrintPosiUp, g_cRampNextPrintPosiDown,
             "[Feed4] Min = %d Max = %d UpTime = %d DnTime = %d"});
  // Kept because the 5310 build ends here and returns it; the other build goes on and returns the
  // panorama result.
  const int32_t result = g_cRampSpeedTest.SetTimerValues(500, 4000, 100);
#if MODEL_5310
  return result;
#else
  (void)result;
  BuildSingle(kSettingSlittingMainMinPps, g_cRampSlittingMain);
  BuildSingle(kSettingSlittingSlitterMinPps, g_cRampSlittingSlitter);
  BuildSingle(kSettingPaperGuideSlitterMinPps, g_cRampPaperGuideSlitter);
  BuildSingle(kSettingEjectSlitterMinPps, g_cRampEjectSlitter);
  BuildSingle(kSettingKnockMainMinPps, g_cRampKnockMain);
  BuildSingle(kSettingExtraFeedMainMinPps, g_cRampExtraFeedMain);
  BuildSingle(kSettingExtraFeedSlitterMinPps, g_cRampExtraFeedSlitter);
  return BuildPanoramaRamps();
#endif
}

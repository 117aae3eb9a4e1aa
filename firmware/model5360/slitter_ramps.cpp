// The slitting print's ramps: the paper-feed and slitter steppers' singles
// and the panorama pairs, built from their settings.
#include "firmware/core/parameter_table.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/mechanism/feed_ramps.h"

int32_t BuildPanoramaRamps() {
  BuildRampPair(kSettingPaperFeedBackPanMinPps, g_cRampPaperFeedBackPanUp, g_cRampPaperFeedBackPanDown);
  BuildRampPair(kSettingPageCutPosiPanMinPps, g_cRampPageCutPosiPanUp, g_cRampPageCutPosiPanDown);
  return BuildRampPair(kSettingNextPrintPosiPanMinPps, g_cRampNextPrintPosiPanUp, g_cRampNextPrintPosiPanDown);
}

int32_t BuildSlitterRampTables() {
  BuildRampSingle(kSettingSlittingMainMinPps, g_cRampSlittingMain);
  BuildRampSingle(kSettingSlittingSlitterMinPps, g_cRampSlittingSlitter);
  BuildRampSingle(kSettingPaperGuideSlitterMinPps, g_cRampPaperGuideSlitter);
  BuildRampSingle(kSettingEjectSlitterMinPps, g_cRampEjectSlitter);
  BuildRampSingle(kSettingKnockMainMinPps, g_cRampKnockMain);
  BuildRampSingle(kSettingExtraFeedMainMinPps, g_cRampExtraFeedMain);
  BuildRampSingle(kSettingExtraFeedSlitterMinPps, g_cRampExtraFeedSlitter);
  return BuildPanoramaRamps();
}

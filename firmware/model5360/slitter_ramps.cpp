// The slitting print's ramps: the paper-feed and slitter steppers' singles
// and the panorama pairs, built from their settings.
#include "firmware/model5360/slitter_ramps.h"

#include "firmware/core/parameter_table.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/mechanism/feed_ramps.h"

namespace {

int32_t BuildPanoramaRamps() {
  // One setting number serves both tables of a pair, the ramp up and the ramp down.
  BuildRampPair(kSettingPaperFeedBackPanMinPps, g_cRampPaperFeedBackPanUp, g_cRampPaperFeedBackPanDown);
  BuildRampPair(kSettingPageCutPosiPanMinPps, g_cRampPageCutPosiPanUp, g_cRampPageCutPosiPanDown);
  return BuildRampPair(kSettingNextPrintPosiPanMinPps, g_cRampNextPrintPosiPanUp, g_cRampNextPrintPosiPanDown);
}

}  // namespace

int32_t BuildSlitterRampTables() {
  BuildRampSingle(kSettingSlittingMainMinPps, g_cRampSlittingMain);
  // SecondStepperRamp chooses between this ramp, the paper-guide ramp and the eject ramp, so they
  // have to be built before StartSecondFeedStepper hands one to the stepper.
  BuildRampSingle(kSettingSlittingSlitterMinPps, g_cRampSlittingSlitter);
  BuildRampSingle(kSettingPaperGuideSlitterMinPps, g_cRampPaperGuideSlitter);
  BuildRampSingle(kSettingEjectSlitterMinPps, g_cRampEjectSlitter);
  BuildRampSingle(kSettingKnockMainMinPps, g_cRampKnockMain);
  BuildRampSingle(kSettingExtraFeedMainMinPps, g_cRampExtraFeedMain);
  BuildRampSingle(kSettingExtraFeedSlitterMinPps, g_cRampExtraFeedSlitter);
  return BuildPanoramaRamps();
}

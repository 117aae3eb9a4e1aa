/*
 * Blinks the panel LEDs, feeds and cuts, then realigns and reloads if that worked; actuators are
 * stopped either way, and a failure also homes everything and sets the paper flag.
 */
#include "firmware/model5360/paper_resetup.h"

#include "firmware/core/state_led.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/paper_precut.h"
#include "firmware/sequence/sequence_actions.h"

int32_t SeqPaperResetup() {
  constexpr uint32_t kLedBlink = 2;
  constexpr uint32_t kLedOff = 1;
  g_cStateLed.SetPanelLeds(kLedBlink, kLedOff);
  int32_t result = SeqFeedAndCut(0, kSeqAbortDefault);
  if (result == 0) result = SeqRealignAndReload(kSeqAbortDefault);
  StopAllActuators();
  if (result == 0) return 0;
  StopAllAndHome();
  SetPaperFlag(kPaperFlagSetting);
  return -1;
}

/*
 * Measures how long the printer stays in the ready state and requests the ribbon rewind when the
 * limit is reached. Each pass of CountStandbyRewindIdle either resets the shared timer, starts it,
 * or adds a second to it. The limit survives a reset; state, tick and seconds do not.
 */
#include "firmware/sequence/standby_rewind.h"

#include "firmware/core/event_mng.h"
#include "firmware/core/event_states.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_RAM StandbyRewindTimer g_sStandbyRewindTimer = {kStandbyNotCounting, 0, 0, 720 * 60};

namespace {

constexpr uint32_t kSecondMs = 999;  // more than this: one second more

}  // namespace

void SetAutoRewindMinutes(uint32_t minutes) {
  g_sStandbyRewindTimer.ulLimit = minutes * 60;
  g_sStandbyRewindTimer.ulSeconds = 0;
}

void ApplyAutoRewindTime() {
  int32_t minutes = 0;
  SettingByNumber(kSettingAutoRewindMinutes)->Get(&minutes);
  SetAutoRewindMinutes(static_cast<uint32_t>(minutes));
}

void ResetStandbyRewind() {
  StandbyRewindTimer& timer = g_sStandbyRewindTimer;
  timer.ulState = kStandbyNotCounting;
  timer.ulStartTick = 0;
  timer.ulSeconds = 0;
  CEventMng::ClearAction(kActionAutoRewind);
}

void CountStandbyRewindIdle() {
  StandbyRewindTimer& timer = g_sStandbyRewindTimer;
  if (!IsCurrentState(kStateReadyA)) {
    ResetStandbyRewind();
    return;
  }
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  switch (timer.ulState) {
    case kStandbyNotCounting:
      timer.ulStartTick = now;
      timer.ulState = kStandbyCounting;
      timer.ulSeconds = 0;
      break;
    case kStandbyCounting:
      // Elapsed 999 ms adds nothing, 1000 ms adds one second.
      if (g_cMsTimeBase.ElapsedMs(timer.ulStartTick, now) > kSecondMs) {
        ++timer.ulSeconds;
        timer.ulStartTick = now;
      }
      // Requested again on each pass while the state stays counting.
      if (timer.ulSeconds >= timer.ulLimit) CEventMng::RequestAction(kActionAutoRewind);
      break;
    // A rewound ribbon lands here: nothing is counted or requested until a reset.
    default: break;
  }
}

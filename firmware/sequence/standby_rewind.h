// The standby ribbon rewind: after the printer stood idle and ready for the
// set time it rolls the ribbon back onto its supply side (action 0x16) and
// enters power save; before the next print the ribbon is wound forward and
// tensioned again.
#pragma once

#include <cstdint>

constexpr uint32_t kStandbyNotCounting = 0;
constexpr uint32_t kStandbyCounting = 1;
constexpr uint32_t kStandbyRewound = 2;

struct StandbyRewindTimer {
  uint32_t ulState;
  uint32_t ulStartTick;  // where the current second began
  uint32_t ulSeconds;    // idle seconds counted
  uint32_t ulLimit;      // seconds after which the rewind is asked for
};
extern StandbyRewindTimer g_sStandbyRewindTimer;

// The idle time after which the rewind is requested.
void SetAutoRewindMinutes(uint32_t minutes);
// The idle time of the ribbon rewind from "Minutes:        ".
void ApplyAutoRewindTime();
// Counts idle seconds in the idle ready state; called once a main-loop pass.
void CountStandbyRewindIdle();
// Back to not counting; a pending rewind withdrawn.
void ResetStandbyRewind();
// Action 0x16 (declared with the other actions): 0 or -1.
int32_t SeqStandbyRewind(uint32_t mask);
// Before a print: winds the ribbon forward again after a standby rewind.
// 0, or -1 when the re-tension failed.
int32_t RetensionAfterStandby(uint32_t mask);
int32_t SeqRetensionRibbon(uint32_t mask);

// The print options of the model 5360's cut-and-slit stage, each switched
// and tuned by settings the service menu edits (none kept in EEPROM): the
// knock (the paper run forward and back through the slitter every so many
// prints), the extra feed past the cut line pulled back before the cut,
// the pause of the second feed stepper after a set distance, and the slit
// pinch roller raised after a set distance.
#pragma once

#include <cstdint>

// Knock.
void ResetKnockCount();
void NoteKnockLength(uint32_t lines);
void ResetKnockLength();
uint32_t IsKnockCycleDue();
// 1 when a knock failed, else 0.
uint32_t KnockIfDue();
uint32_t KnockNow();
uint32_t WasKnocked();
// While suspended neither call counts nor knocks.
void SuspendKnock();
void RestoreKnock();

// Extra feed: the lines to add to the feed before the cut (0: none).
uint32_t PrepareExtraFeed(uint32_t job_flag);
uint32_t RetractExtraFeed();

// Pause control; Poll returns the pause state.
void ArmPauseControl(uint32_t job_flag, uint32_t ramp_steps, uint32_t start_countdown, uint32_t count_mode,
                     uint32_t print_length);
void StartPauseControl();
uint32_t PollPauseControl();
void StopPauseControl();

// Raise rollers; the state 3 means the roller move failed.
constexpr uint32_t kRaiseFailed = 3;
void ArmRaiseRollers(uint32_t job_flag, uint32_t start_countdown, uint32_t count_mode);
uint32_t PollRaiseRollers();
uint32_t FinishRaiseRollers();

// Second-stepper steps of a distance in millimetres in a count mode.
uint32_t OptionMmToSteps(uint32_t mm, uint32_t count_mode);

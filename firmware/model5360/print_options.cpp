/*
 * Keeps four separate print options in RAM, each switched and tuned by settings. The knock counts
 * calls and runs the paper out and back when its cycle comes round; the extra feed is worked out
 * first and later pulled back by the same number of lines. The pause and the raise are small state
 * machines that are armed with the stepper's start countdown and then advance only when polled,
 * comparing the steps run by g_StpSlitter with a trigger point. The pause must also be started
 * after arming, while the raise is live at once.
 */
#include "firmware/model5360/print_options.h"

#include "firmware/core/parameter_table.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter_sequences.h"
#include "platform/kernel/crt.h"

namespace {

// Knock lengths strictly between these use the Ex. set.
constexpr uint32_t kKnockExFrom = 1793;
constexpr uint32_t kKnockExTo = 2407;
constexpr uint32_t kProfileKnock = 12;
constexpr uint32_t kProfileRetract = 13;
constexpr uint32_t kKnockMask = 7;

constexpr uint32_t kPauseIdle = 0;
constexpr uint32_t kPauseRunning = 1;
constexpr uint32_t kPauseStopping = 2;
constexpr uint32_t kPauseWaiting = 3;
constexpr uint32_t kStepperDecelerating = 4;

constexpr uint32_t kRaiseIdle = 0;
constexpr uint32_t kRaiseArmed = 1;
constexpr uint32_t kRaiseMoving = 2;

// ulCount counts the unsuspended calls of KnockIfDue, and ulLengthMark keeps the longest length
// noted since its last reset.
struct SKnockState {
  uint32_t ulCount;
  uint8_t ucKnocked;
  uint8_t ucSuspended;
  uint32_t ulLengthMark;
};

// ulStopPoint is in steps run since the start countdown; ulStartTick and ulWaitMs time the
// standstill.
struct SPauseState {
  uint32_t ulStartCountdown;
  uint32_t ulActive;
  uint32_t ulState;
  uint32_t ulStopPoint;
  uint32_t ulWaitMs;
  uint32_t ulStartTick;
};

struct SRaiseState {
  uint32_t ulStartCountdown;
  uint32_t ulActive;
  uint32_t ulState;
  uint32_t ulTrigger;
};

FW_RAM SKnockState g_sKnock;
FW_RAM uint32_t g_ulExtraLines;
FW_RAM SPauseState g_sPause;
FW_RAM SRaiseState g_sRaise;

uint32_t Setting(uint32_t number) { return static_cast<uint32_t>(SettingValue(number)); }

// A mark of 0, as after a reset, selects the normal set; 1794 to 2406 select the other. In both
// sets the base number is the switch, the next the lines and the one after that the cycle.
uint32_t KnockSet() {
  return g_sKnock.ulLengthMark > kKnockExFrom && g_sKnock.ulLengthMark < kKnockExTo ? kSettingKnockEx : kSettingKnock;
}
bool KnockEnabled() { return Setting(KnockSet()) != 0; }
uint32_t KnockCycle() { return Setting(KnockSet() + 2); }

// The second feed stepper runs only for the forward leg and is stopped before the result is looked
// at, so a failed feed does not leave it running. The way back is tried only after a good forward
// leg.
uint32_t Knock() {
  const int32_t lines = static_cast<int32_t>(Setting(KnockSet() + 1));
  StartSecondFeedStepper();
  const int32_t forward = SeqFeedLines(lines, 0, kProfileKnock, kKnockMask);
  StopSecondFeedStepper();
  if (forward != 0) return 1;
  return SeqFeedLines(-lines, 0, kProfileKnock, kKnockMask) != 0 ? 1 : 0;
}

// The flag is set before the knock runs, so WasKnocked also gives 1 for a knock that failed.
uint32_t KnockWhenEnabled() {
  g_sKnock.ucKnocked = KnockEnabled() ? 1 : 0;
  return g_sKnock.ucKnocked != 0 ? Knock() : 0;
}

// Steps the second stepper has run since it was armed.
uint32_t Travelled(uint32_t start_countdown) {
  uint32_t countdown = 0;
  g_StpSlitter.GetCountdown(&countdown);
  // The countdown falls as the stepper runs: armed at 1000 and now at 754 gives 246 steps.
  return start_countdown - countdown;
}

// The slitter stepper runs on its own ramp while the paper is fed back. It is stopped, held and no
// longer marked as running whether or not the feed worked.
int32_t PullBackExtraFeed() {
  MarkSecondStepperRunning();
  uint32_t* table = nullptr;
  uint32_t top = 0;
  g_cRampExtraFeedSlitter.GetTable(&table);
  g_cRampExtraFeedSlitter.GetCount(&top);
  g_StpSlitter.StartRamp(table, top, 1, 0, 0, 0);
  const int32_t result = SeqFeedLines(-static_cast<int32_t>(g_ulExtraLines), 0, kProfileRetract, kSeqAbortDefault);
  g_StpSlitter.Stop();
  g_StpSlitter.SetHold(1);
  ClearSecondStepperRunning();
  return result;
}

void EndRaise(uint32_t state) {
  g_sRaise.ulState = state;
  g_sRaise.ulActive = 0;
  g_cSlitPinch.Stop();
}

}  // namespace

// 17.34 steps per millimetre, rounded to the nearest step before the low two bits of the count
// mode double it up to three times. For 10 mm, 173900 / 1000 gives 173, and mode 1 makes it 346.
uint32_t OptionMmToSteps(uint32_t mm, uint32_t count_mode) { return (mm * 17340 + 500) / 1000 << (count_mode & 3); }

void ResetKnockCount() { g_sKnock.ulCount = 0; }

void NoteKnockLength(uint32_t lines) {
  if (lines > g_sKnock.ulLengthMark) g_sKnock.ulLengthMark = lines;
}

void ResetKnockLength() { g_sKnock.ulLengthMark = 0; }

// Looks one call ahead without counting: with a cycle of 5 and a count of 4 it gives 1, and the
// next KnockIfDue reaches 5. Only the cycle is asked, not the switch or the suspension.
uint32_t IsKnockCycleDue() {
  const uint32_t cycle = KnockCycle();
  return cycle != 0 && (g_sKnock.ulCount + 1) % cycle == 0 ? 1 : 0;
}

uint32_t KnockIfDue() {
  if (g_sKnock.ucSuspended != 0) return 0;
  g_sKnock.ulCount += 1;
  const uint32_t cycle = KnockCycle();
  // A cycle of 0 means no cyclic knock and must be tested first, as it would be the divisor.
  if (cycle == 0 || g_sKnock.ulCount % cycle != 0) {
    g_sKnock.ucKnocked = 0;
    return 0;
  }
  return KnockWhenEnabled();
}

uint32_t KnockNow() {
  if (g_sKnock.ucSuspended != 0) return 0;
  return KnockWhenEnabled();
}

uint32_t WasKnocked() { return g_sKnock.ucKnocked; }

void SuspendKnock() { g_sKnock.ucSuspended = 1; }

void RestoreKnock() { g_sKnock.ucSuspended = 0; }

// Only the low byte of the job flag counts. The result is kept for RetractExtraFeed, so this has
// to run before it for each job.
uint32_t PrepareExtraFeed(uint32_t job_flag) {
  g_ulExtraLines = Setting(kSettingExtraFeed) != 0 && (job_flag & 0xFF) != 0 ? Setting(kSettingExtraFeed + 1) : 0;
  return g_ulExtraLines;
}

// The order matters: the pinch roller goes down and the H roll to 3 before the paper is pulled
// back, and the H roll returns to 2 afterwards. The first failing step ends the sequence with 1.
uint32_t RetractExtraFeed() {
  if (g_ulExtraLines == 0) return 0;
  if (SeqMoveSlitPinch(kSlitPinchDown, kSeqAbortDefault) != 0) return 1;
  if (SeqMoveHProll(3, kSeqAbortDefault) != 0) return 1;
  if (PullBackExtraFeed() != 0) return 1;
  return SeqMoveHProll(2, kSeqAbortDefault) != 0 ? 1 : 0;
}

void ArmPauseControl(uint32_t job_flag, uint32_t ramp_steps, uint32_t start_countdown, uint32_t count_mode,
                     uint32_t print_length) {
  // Cleared before the switch is tested, so a job without the pause cannot inherit the last job's
  // values.
  g_sPause = SPauseState{};
  if (Setting(kSettingPause) == 0 || (job_flag & 0xFF) == 0) return;
  // Two print lengths have distances and waits of their own.
  uint32_t pair = kSettingPause + 1;
  if (print_length >= 2394 && print_length <= 2406) {
    pair = kSettingPause + 3;
  } else if (print_length >= 1194 && print_length <= 1206) {
    pair = kSettingPause + 5;
  }
  const uint32_t steps = OptionMmToSteps(Setting(pair), count_mode);
  g_sPause.ulWaitMs = Setting(pair + 1);
  g_sPause.ulStartCountdown = start_countdown;
  // Deceleration starts one ramp before the distance is up: 346 steps with a ramp of 100 stop from
  // step 246. When the distance cannot hold two ramps, it starts halfway, so a ramp of 200 gives
  // 173.
  g_sPause.ulStopPoint = steps < 2 * ramp_steps ? steps / 2 : steps - ramp_steps;
  g_sPause.ulActive = 1;
}

void StartPauseControl() {
  if (g_sPause.ulActive != 0) g_sPause.ulState = kPauseRunning;
}

// Each call makes at most one state change. The wait is timed from the poll that finds the stepper
// no longer decelerating, and when it is over the second feed stepper is started again.
uint32_t PollPauseControl() {
  if (g_sPause.ulActive == 0) {
    g_sPause.ulState = kPauseIdle;
    return g_sPause.ulState;
  }
  switch (g_sPause.ulState) {
    case kPauseRunning:
      if (Travelled(g_sPause.ulStartCountdown) >= g_sPause.ulStopPoint) {
        g_StpSlitter.BeginDecelStop();
        g_sPause.ulState = kPauseStopping;
      }
      break;
    case kPauseStopping: {
      uint32_t state = 0;
      g_StpSlitter.GetState(&state);
      if (state != kStepperDecelerating) {
        g_sPause.ulStartTick = g_cMsTimeBase.GetTickMs();
        g_sPause.ulState = kPauseWaiting;
      }
      break;
    }
    case kPauseWaiting:
      if (g_cMsTimeBase.ElapsedMs(g_sPause.ulStartTick, g_cMsTimeBase.GetTickMs()) >= g_sPause.ulWaitMs) {
        g_sPause.ulState = kPauseIdle;
        g_sPause.ulActive = 0;
        StartSecondFeedStepper();
      }
      break;
    default: break;
  }
  return g_sPause.ulState;
}

// Only forgets the pause; the stepper is left as it is, so one already stopped is not restarted
// here.
void StopPauseControl() {
  g_sPause.ulActive = 0;
  g_sPause.ulState = kPauseIdle;
}

void ArmRaiseRollers(uint32_t job_flag, uint32_t start_countdown, uint32_t count_mode) {
  g_sRaise = SRaiseState{};
  if (Setting(kSettingRaise) == 0 || (job_flag & 0xFF) == 0) return;
  g_sRaise.ulStartCountdown = start_countdown;
  g_sRaise.ulTrigger = OptionMmToSteps(Setting(kSettingRaise + 1), count_mode);
  g_sRaise.ulActive = 1;
  g_sRaise.ulState = kRaiseArmed;
}

uint32_t PollRaiseRollers() {
  if (g_sRaise.ulActive == 0) {
    g_sRaise.ulState = kRaiseIdle;
    return g_sRaise.ulState;
  }
  if (g_sRaise.ulState == kRaiseArmed) {
    if (Travelled(g_sRaise.ulStartCountdown) >= g_sRaise.ulTrigger) {
      // The result can be dropped: a start refused for a latched failure makes the next PollMove
      // fail as well.
      g_cSlitPinch.StartMove(kSlitPinchUp);
      g_sRaise.ulState = kRaiseMoving;
    }
  } else if (g_sRaise.ulState == kRaiseMoving) {
    uint32_t done = 0;
    if (g_cSlitPinch.PollMove(&done) != 0) {
      // The failed state lasts until the next poll, which finds the control inactive and returns
      // idle, so the caller must act on it when it is returned.
      EndRaise(kRaiseFailed);
    } else if (done != 0) {
      g_sRaise.ulState = kRaiseIdle;
      g_sRaise.ulActive = 0;
    }
  }
  return g_sRaise.ulState;
}

// A raise still waiting for its distance is cancelled, while one under way is polled to its end.
// The loop ends because the roller's own time limit turns a stuck move into a failure.
uint32_t FinishRaiseRollers() {
  if (g_sRaise.ulState == kRaiseArmed) {
    EndRaise(kRaiseIdle);
  }
  while (g_sRaise.ulState == kRaiseMoving) PollRaiseRollers();
  return g_sRaise.ulState;
}

/*
 * Feeds paper on g_StpFeed with small step machines that RunSteps drives until they finish. Plain
 * feeds set the parameters of g_FeedPosition, start a move there and poll the stepper until it
 * stops. The sensor search works on the stepper directly: it starts the search ramp, watches the
 * sensor and a falling step countdown, then times the ramp down from that countdown. The two
 * ribbon guide variants also start and stop the ribbon drive during the feed. The exit step of
 * each machine ends with DecelAndHold.
 */
#include "firmware/mechanism/feed_seq.h"

#include "firmware/core/error_status.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"

namespace {

constexpr uint32_t kSearchProfile = 5;
// The step window counts down from the search limit plus this; at or below
// it the limit is used up.
constexpr uint32_t kWindowBias = 0x10000;
// The last units fed after a search in count modes 1-3, in count mode 0.
constexpr int32_t kFinalUnits = 2;
constexpr uint32_t kGuideMode = 5;

// The move calls take only a distance or a target, so the count mode and speed profile have to be
// in place before the move starts.
void SetFeedParams(uint32_t count_mode, uint32_t profile) {
  g_FeedPosition.SetParam(CFeedPosition::kParamFreeRun, 0);
  g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, count_mode);
  g_FeedPosition.SetParam(CFeedPosition::kParamSpeedProfile, profile);
}

// The stepper's state and window count change in its step interrupt: each
// poll lets a microsecond pass, in which the interrupt gets its turn.
uint32_t StepperState() {
  WaitUs(1);
  uint32_t state = kStpStopped;
  g_StpFeed.GetState(&state);
  return state;
}

uint32_t StepWindow() {
  WaitUs(1);
  uint32_t window = 0;
  g_StpFeed.GetCountdown(&window);
  return window;
}

// A move started on the feed position, polled until the stepper stops.
template <class StartMove>
int32_t RunFeed(uint32_t first_step, uint32_t count_mode, uint32_t profile, uint32_t mask, StartMove start) {
  // A feed starting at step 100 polls at 110, one starting at 0 polls at 10, and both go on to
  // 1000. The first step is a run-time value, which is why the machine is an if chain and not a
  // switch.
  const uint32_t poll_step = first_step + 10;
  return RunSteps(first_step, kSeqStepExit, mask, [&](CSeqMachine& m) {
    const uint32_t step = m.Step();
    if (step == first_step) {
      SetFeedParams(count_mode, profile);
      m.SetResult(start());
      m.Next(poll_step);
    } else if (step == poll_step) {
      m.Next(StepperState() == kStpStopped ? 1000 : poll_step);
    } else if (step == 1000) {
      m.Finish();
    } else if (step == kSeqStepExit) {
      g_StpFeed.DecelAndHold();
      m.Finish();
    } else {
      m.UnknownStep();
    }
  });
}

}  // namespace

int32_t SeqFeedMm(double mm, uint32_t count_mode, uint32_t profile, uint32_t mask) {
  if (mm == 0.0) return 0;
  // The length is converted without its sign, which is put back afterwards, so equal distances
  // forward and backward give the same number of lines.
  const int32_t lines = static_cast<int32_t>(MmToLines(mm < 0.0 ? -mm : mm));
  return SeqFeedLines(mm < 0.0 ? -lines : lines, count_mode, profile, mask);
}

int32_t SeqFeedLines(int32_t lines, uint32_t count_mode, uint32_t profile, uint32_t mask) {
  if (lines == 0) return 0;
  return RunFeed(100, count_mode, profile, mask, [lines] { return g_FeedPosition.MoveByLines(lines); });
}

int32_t SeqFeedSteps(int32_t steps, uint32_t count_mode, uint32_t profile, uint32_t mask) {
  return RunFeed(0, count_mode, profile, mask, [steps] { return g_FeedPosition.MoveBy(steps); });
}

int32_t SeqFeedToLine(uint32_t base, uint32_t offset, uint32_t count_mode, uint32_t profile, uint32_t mask) {
  uint32_t position = 0;
  g_FeedPosition.GetPosition(&position);
  // Already on the line: return before the feed parameters or the stepper are touched.
  if (position == base + offset) return 0;
  return RunFeed(100, count_mode, profile, mask, [base, offset] { return g_FeedPosition.MoveTo(base, offset); });
}

namespace {

int32_t FeedRamp(CAdSensor* sensor, uint32_t direction, uint32_t count_mode, uint32_t level, uint32_t limit_lines,
                 uint32_t error_code, uint32_t runout_lines, uint32_t* runout_fed, uint32_t* fed_to_sensor,
                 uint32_t mask, bool guide) {
  *runout_fed = 0;
  *fed_to_sensor = 0;
  uint32_t seen = 0;
  // The outputs are zeroed before this test, so a sensor already at the level reports no feed at
  // all.
  if (sensor->GetLevel(&seen) == 0 && seen == level) return 0;

  // These live outside the lambda because it is called anew for each step, and later steps need
  // what earlier ones stored.
  uint32_t* table = nullptr;
  uint32_t entries = 0;
  uint32_t start_window = 0;
  uint32_t window_at_sensor = 0;
  uint32_t after_ramp = 0;    // steps still to feed before the ramp down
  uint32_t total_runout = 0;  // steps fed after the sensor
  return RunSteps(10, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 10: {
        uint32_t limit_steps = 0;
        LinesToStepsByCase(&limit_steps, limit_lines, count_mode);
        // The bias keeps the countdown well above zero when the limit is reached, leaving room for
        // the run-out. A limit of 500 steps starts it at 66036, and the limit is used up at 65536.
        g_StpFeed.SetCountdown(limit_steps + kWindowBias);
        g_cRampFeedSearch.GetTable(&table);
        g_cRampFeedSearch.GetCount(&entries);
        g_StpFeed.GetCountdown(&start_window);
        m.Next(100);
        break;
      }
      case 100:
        if (guide) g_cRibbonDrive.Start(kGuideMode, kRibbonRewind);
        m.SetResult(g_StpFeed.StartRamp(table, entries, direction, count_mode, 0, 0));
        m.Next(200);
        break;
      case 200:
        if (sensor->GetLevel(&seen) == 0 && seen == level) {
          // Taken as soon as the level is seen, since both the distance fed so far and the start
          // of the ramp down are reckoned from this value.
          g_StpFeed.GetCountdown(&window_at_sensor);
          if (guide) SeqStopRibbonDrive();
          m.Next(300);
        } else {
          m.Next(210);
        }
        break;
      case 210: {
        uint32_t window = 0;
        g_StpFeed.GetCountdown(&window);
        // True from kWindowBias downwards, that is, once all the limit's steps are fed. An error
        // code of 0 raises nothing, but the result is still -1.
        if (window < kWindowBias + 1) {
          if (error_code != 0) g_cErrorStatus.Raise(error_code, 0, 0);
          m.SetResult(-1);
        }
        m.Next(200);
        break;
      }
      case 300: {
        uint32_t state = kStpStopped;
        uint32_t index = 0;
        g_StpFeed.GetState(&state);
        g_StpFeed.GetRampIndex(&index);
        // The part of the ramp up still to run if the sensor was met while accelerating; at
        // constant speed it is 0.
        const uint32_t to_accelerate = state == kStpAccel ? entries - index + 1 : 0;
        uint32_t runout = 0;
        if (LinesToStepsByCase(&runout, runout_lines, count_mode) != 0) m.SetResult(-1);
        // The ramp down is reckoned as one step per table entry, so a run-out cannot be shorter
        // than that. At constant speed with 150 entries, a run-out of 400 steps leaves 250 before
        // the ramp down, while one of 100 leaves 0 and is reported as 150.
        if (runout >= entries + to_accelerate) {
          after_ramp = runout - (entries + to_accelerate);
          total_runout = runout;
        } else {
          after_ramp = 0;
          total_runout = entries + to_accelerate;
        }
        m.Next(500);
        break;
      }
      // The ramp down must not begin while the stepper is still accelerating.
      case 500: m.Next(StepperState() != kStpAccel ? 1000 : 500); break;
      // The countdown falls as the paper moves. With 65836 at the sensor and 250 steps to go, the
      // wait ends at 65586 or below.
      case 1000: m.Next(StepWindow() <= window_at_sensor - after_ramp ? 2000 : 1000); break;
      case 2000:
        g_StpFeed.DecelAndStop();
        if (m.Result() == 0) {
          if (count_mode >= 1 && count_mode <= 3) {
            // The closing feed keeps the direction of the search by its sign, and is not included
            // in the lines reported below.
            SeqFeedSteps(direction == kFeedBackward ? -kFinalUnits : kFinalUnits, 0, kSearchProfile, 0);
          }
          StepsToLinesByCase(runout_fed, total_runout, count_mode);
          // The countdown falls by one for each step, so a start at 66036 and a sensor at 65836
          // give 200 steps, converted to lines.
          StepsToLinesByCase(fed_to_sensor, start_window - window_at_sensor, count_mode);
        }
        m.Finish();
        break;
      case kSeqStepExit:
        if (guide) SeqStopRibbonDrive();
        g_StpFeed.DecelAndHold();
        m.Finish();
        break;
      default: m.UnknownStep(); break;
    }
  });
}

}  // namespace

int32_t SeqFeedRamp(CAdSensor* sensor, uint32_t direction, uint32_t count_mode, uint32_t level, uint32_t limit_lines,
                    uint32_t error_code, uint32_t runout_lines, uint32_t* runout_fed, uint32_t* fed_to_sensor,
                    uint32_t mask) {
  return FeedRamp(sensor, direction, count_mode, level, limit_lines, error_code, runout_lines, runout_fed,
                  fed_to_sensor, mask, false);
}

int32_t SeqFeedRampWithRibbonGuide(CAdSensor* sensor, uint32_t direction, uint32_t count_mode, uint32_t level,
                                   uint32_t limit_lines, uint32_t error_code, uint32_t runout_lines,
                                   uint32_t* runout_fed, uint32_t* fed_to_sensor, uint32_t mask) {
  return FeedRamp(sensor, direction, count_mode, level, limit_lines, error_code, runout_lines, runout_fed,
                  fed_to_sensor, mask, true);
}

int32_t SeqFeedWithRibbonGuide(uint32_t base, uint32_t offset, uint32_t count_mode, uint32_t profile,
                               uint32_t guide_start, uint32_t guide_end, uint32_t mask) {
  uint32_t position = 0;
  g_FeedPosition.GetPosition(&position);
  const uint32_t target = base + offset;
  if (position == target) return 0;
  // Fixed before the move, because position is overwritten by every poll below.
  const bool forward = position < target;
  // At or past a guide position in the feed's direction.
  auto reached = [forward](uint32_t now, uint32_t mark) { return forward ? now >= mark : now <= mark; };
  // Moves only from 0 to 1 to 2, so the ribbon drive is started at most once, however often a mark
  // is found to be passed.
  uint32_t guide = 0;  // 1 while guiding, 2 after
  return RunSteps(100, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetFeedParams(count_mode, profile);
        m.SetResult(g_FeedPosition.MoveTo(base, offset));
        m.Next(200);
        break;
      // Stopping is tested before the guide marks, so once the stepper rests no new guiding can
      // begin.
      case 200: m.Next(StepperState() == kStpStopped ? 1000 : 300); break;
      case 300:
        g_FeedPosition.GetPosition(&position);
        if (guide == 0 && reached(position, guide_start)) {
          guide = 1;
          g_cRibbonDrive.Start(kGuideMode, kRibbonRewind);
        } else if (guide == 1 && reached(position, guide_end)) {
          guide = 2;
          SeqStopRibbonDrive();
        }
        m.Next(200);
        break;
      case 1000:
        // Needed when the feed ends before the guide end position, as guiding would otherwise go
        // on after the paper has stopped.
        SeqStopRibbonDrive();
        m.Finish();
        break;
      case kSeqStepExit:
        SeqStopRibbonDrive();
        g_StpFeed.DecelAndHold();
        m.Finish();
        break;
      default: m.UnknownStep(); break;
    }
  });
}

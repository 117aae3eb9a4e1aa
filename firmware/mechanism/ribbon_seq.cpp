/*
 * Moves the ribbon for a print through small step machines: taking up slack, tensioning, driving a
 * distance, searching for a panel mark, winding to a panel and rewinding. Each machine is a lambda
 * that RunSteps calls step by step with the caller's abort mask; Next names the following step,
 * and whatever must outlast a step lives in locals outside the lambda. Machines nest: a mark
 * search runs step-ups, and the rewind takes up the slack before it drives a distance. They share
 * one ribbon drive, one supply motor and one encoder, and several can end with the drive still
 * running, so the caller must ask for the stop or make it itself.
 */
#include "firmware/mechanism/ribbon_seq.h"

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/color_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/jam_check.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"

namespace {

constexpr uint32_t kSlackLimitMs = 3000;
constexpr uint32_t kTensionSettleMs = 20;
constexpr uint32_t kRetryPauseMs = 100;
constexpr uint32_t kPulsePeriodMs = 500;
constexpr uint32_t kPulsePauseMs = 500;
constexpr uint32_t kPulseDuty = 60;
constexpr uint32_t kPulseMinCounts = 92;
constexpr uint32_t kPulseStallsAllowed = 3;
constexpr uint32_t kSearchStepUpMs = 2000;
constexpr uint32_t kRockStepUpMs = 2500;
constexpr uint32_t kStepUpCounts = 2;
constexpr uint32_t kRockPauseMs = 300;
constexpr uint32_t kRockMode = 49;
constexpr uint32_t kWindToPanelMode = 65;
constexpr uint32_t kRewindToStartMode = 81;
constexpr uint32_t kSmallTakeUpMm = 48;
constexpr uint32_t kStall = 0x610B;

uint32_t Now() { return g_cMsTimeBase.GetTickMs(); }
uint32_t Since(uint32_t tick) { return g_cMsTimeBase.ElapsedMs(tick, Now()); }

uint32_t EncoderCount() {
  uint32_t count = 0;
  g_RibEncSrc.Read(&count);
  return count;
}

// The supply motor's pulse period: braked, a pause, on again at 60 %. The
// model 5360 counts the periods in which the encoder barely moved and fails
// at the fourth.
class CSupplyPulse {
 public:
  // Takes the time and the base count together, so it must follow every start of the drive as well
  // as every pause.
  void Begin() {
    m_ulTick = Now();
    m_ulCount = EncoderCount();
  }
  bool Due() const { return Since(m_ulTick) >= kPulsePeriodMs; }
  // Blocks the calling machine for the whole pause, so the target and the waypoints are not looked
  // at until the motor runs again. After a stall failure the motor is still switched on, and
  // stopping it is left to the caller.
  int32_t Pulse() {
    int32_t result = 0;
    g_ChopRibbonSupply.Brake();
    g_RibEncSrc.Stop();
    if (kModel.bSupplyStallCheck && EncoderCount() - m_ulCount < kPulseMinCounts) {
      // With 40 counts in each of four periods, m_ulStalls is 0, 1, 2 and then 3 at this test, and
      // the last one raises the error. A good period in between does not reset the count, so the
      // four need not follow one another.
      if (m_ulStalls >= kPulseStallsAllowed) {
        g_cErrorStatus.Raise(kStall, 0, 0);
        result = -1;
      }
      ++m_ulStalls;
    }
    WaitMs(kPulsePauseMs);
    g_ChopRibbonSupply.SetDuty(kPulseDuty);
    g_ChopRibbonSupply.Forward();
    g_RibEncSrc.Start();
    // Comes last so that the pause is no part of the next period and the base count is the one
    // after it.
    Begin();
    return result;
  }

 private:
  uint32_t m_ulTick = 0;
  uint32_t m_ulCount = 0;
  uint32_t m_ulStalls = 0;
};

// The common body of the plain and the pulsed drive. The retries count restarts, not starts: with
// 2 the drive is started at most three times.
int32_t RunDriveLength(uint32_t mode, uint32_t direction, uint32_t distance, uint32_t mask, uint32_t stop_at_end,
                       uint32_t retries, bool pulse, SRibbonWaypoints waypoints) {
  CSupplyPulse pulses;
  uint32_t start = 0;
  uint32_t passed = 0;
  return RunSteps(0, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 0:
        // The start count and the target are taken once, outside the retry loop, which re-enters
        // at step 5. A drive of 1000 counts that stalls at 300 therefore has 700 left after its
        // restart, and the waypoints keep their places.
        start = EncoderCount();
        g_cRibbonDrive.SetTargetFromEncoder(distance);
        m.Next(5);
        break;
      case 5:
        m.SetResult(g_cRibbonDrive.Start(mode, direction));
        // A restart opens a new period, but the stalls counted so far stay, since the object
        // outlives the retry.
        if (pulse) pulses.Begin();
        m.Next(10);
        break;
      case 10: {
        uint32_t reached = 0;
        const int32_t poll = g_cRibbonDrive.PollTarget(1, &reached, kStall);
        // One poll may pass several points, so this loops; `passed` keeps each from being told
        // twice, even over a restart. The points must be in ascending order, because a later one
        // waits for those before it. The final poll comes through here too, before the exit is
        // chosen.
        for (; passed < waypoints.ulCount && EncoderCount() - start >= waypoints.pPoints[passed].ulCounts; ++passed) {
          waypoints.pPoints[passed].pfnPassed(waypoints.pPoints[passed].pvContext);
        }
        // Tested before the poll's result, so reaching the target wins over a failure reported by
        // the same poll.
        if (reached != 0) {
          m.Next(kSeqStepExit);
        } else if (poll != 0) {
          m.Next(20);
        } else {
          if (pulse && pulses.Due()) m.SetResult(pulses.Pulse());
          m.Next(10);
        }
        break;
      }
      case 20:
        SeqStopRibbonDrive();
        m.SetResult(SeqWaitMs(kRetryPauseMs, mask));
        if (retries > 0) {
          --retries;
          m.Next(5);
        } else {
          m.Next(30);
        }
        break;
      // Only the value 1 stops the drive; with another value it runs on after a normal end, for a
      // following movement to take over.
      case kSeqStepExit: m.Next(stop_at_end == 1 ? 9910 : kSeqStepEnd); break;
      case 9910:
        SeqStopRibbonDrive();
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

}  // namespace

// Each attempt starts the search, waits for the encoder to move and then polls for the mark. A
// failed poll with retries left stops the ribbon, winds it on a little in the rock mode, stops it
// again and starts a new attempt at step 100. A null `after_pause` switches the pacing off.
int32_t RunMarkSearch(uint32_t mode, uint32_t mask, uint32_t stop_at_end, uint32_t reader_reset, uint32_t retries,
                      void (*after_pause)(), uint32_t interval_ms, uint32_t pause_ms) {
  uint32_t paced_tick = 0;
  int32_t poll = 0;
  return RunSteps(100, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(g_cRibbonDrive.StartMarkSearch(mode));
        // Each attempt begins its own interval, so time spent in an earlier attempt or in rocking
        // does not bring a pause forward.
        paced_tick = Now();
        m.Next(110);
        break;
      case 110:
        m.SetResult(SeqRibbonWindStepUp(kSearchStepUpMs, kStepUpCounts, mask));
        m.Next(120);
        break;
      case 120: {
        uint32_t found = 0;
        poll = g_cRibbonDrive.PollMarkSearch(1, &found);
        m.Next(found != 0 ? kSeqStepExit : 125);
        break;
      }
      // A failed poll goes to the retry. Otherwise the unpaced search simply polls again, while
      // the paced one goes through step 200 and another step-up first.
      case 125: m.Next(poll != 0 ? 2000 : after_pause != nullptr ? 200 : 120); break;
      case 200:
        if (Since(paced_tick) >= interval_ms) {
          SeqStopRibbonDrive();
          const int32_t waited = SeqWaitMs(pause_ms, mask);
          m.SetResult(waited);
          // When the wait was cut short the drive must stay stopped, so the motors are set going
          // again only after a full pause. StartMarkSearch is not repeated here; `after_pause`
          // alone has to restore the movement.
          if (waited == 0) {
            paced_tick = Now();
            after_pause();
          }
        }
        m.Next(110);
        break;
      case 2000:
        if (retries > 0) {
          --retries;
          m.Next(2100);
        } else {
          m.Next(2010);
        }
        break;
      case 2100:
        SeqStopRibbonDrive();
        m.Next(2150);
        break;
      case 2150:
        m.SetResult(SeqWaitMs(kRockPauseMs, mask));
        m.Next(2200);
        break;
      case 2200:
        g_RibEncSrc.Start();
        m.SetResult(g_cRibbonDrive.Start(kRockMode, kRibbonWindOn));
        m.Next(2300);
        break;
      case 2300:
        m.SetResult(SeqWaitMs(kRockPauseMs, mask));
        m.Next(2400);
        break;
      case 2400:
        // Makes sure the ribbon has really moved by 2 counts before the next attempt; the rock
        // gets 2500 ms for this against 2000 ms in the search.
        m.SetResult(SeqRibbonWindStepUp(kRockStepUpMs, kStepUpCounts, mask));
        m.Next(3000);
        break;
      case 3000:
        SeqStopRibbonDrive();
        m.Next(3100);
        break;
      case 3100:
        m.SetResult(SeqWaitMs(kRockPauseMs, mask));
        m.Next(100);
        break;
      // The stop and the reader reset are chosen independently, and each happens only for the
      // value 1.
      case kSeqStepExit: m.Next(stop_at_end == 1 ? 9910 : 9920); break;
      case 9910:
        SeqStopRibbonDrive();
        m.Next(9920);
        break;
      case 9920: m.Next(reader_reset == 1 ? 9930 : kSeqStepEnd); break;
      case 9930:
        g_cColorCodeReader.Reset();
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

namespace {

// Starts a wind and polls the drive until it is idle.
int32_t RunWind(uint32_t mode, uint32_t panel_index, bool keep_start, uint32_t mask) {
  return RunSteps(1000, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 1000:
        if (g_pCurRollModel == nullptr) {
          m.SetResult(-1);
        } else {
          g_pCurRollModel->SetPanelIndex(panel_index);
        }
        m.Next(1010);
        break;
      case 1010: {
        const int32_t started = g_cRibbonDrive.StartWind(mode);
        // SeqRibbonWind passes the start's result on; SeqRibbonWind2 drops it and goes by the
        // polls that follow.
        if (keep_start) m.SetResult(started);
        m.Next(1100);
        break;
      }
      case 1100: {
        uint32_t done = 0;
        m.SetResult(g_cRibbonDrive.Poll(0xFFFFFFFF, &done));
        m.Next(done != 0 ? 1200 : 1100);
        break;
      }
      case 1200: m.Next(kSeqStepExit); break;
      case kSeqStepExit: m.Next(kSeqStepEnd); break;
      default: m.UnknownStep(); break;
    }
  });
}

}  // namespace

void SeqStopRibbonDrive() { g_cRibbonDrive.Stop(1, 1); }

int32_t SeqRibbonTensionSlack(uint32_t no_report, uint32_t mask) {
  uint32_t start = 0;
  // This machine runs the supply motor directly rather than through the drive, and none of its
  // steps stops it, so the stop and the crutch release are handed to RunSteps as the end action.
  const auto at_end = [&] {
    g_ChopRibbonSupply.Stop();
    g_RibbonCrutch.Off();
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_cLockCheckRibbon.Start();
        m.Next(105);
        break;
      case 105:
        g_RibEncSrc.Start();
        g_RibEncSrc.Clear();
        m.Next(110);
        break;
      case 110: {
        int32_t duty = 0;
        SettingByNumber(kSettingTensionSlackDutySrc)->Get(&duty);
        g_ChopRibbonSupply.SetDuty(static_cast<uint32_t>(duty));
        g_ChopRibbonSupply.Forward();
        start = Now();
        m.Next(120);
        break;
      }
      case 120: {
        uint32_t locked = 0;
        const int32_t check = g_cLockCheckRibbon.Check(&locked);
        // A failed check ends in the same error as the timeout and is tested before the lock.
        m.Next(check != 0 ? 1200 : locked != 0 ? kSeqStepEnd : 130);
        break;
      }
      // The time is looked at only after a check that found no lock, so a ribbon that locks on the
      // last check still counts as tight.
      case 130: m.Next(Since(start) <= kSlackLimitMs ? 120 : 1200); break;
      case 1200:
        // Any value but 0 keeps the error quiet; the result is -1 either way.
        if (no_report == 0) g_cErrorStatus.Raise(0x6102, 0, 0);
        m.SetResult(-1);
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Alternates between step 200, which follows a moving encoder, and step 1000, which times a
// standing one. An encoder that has not moved since the start counts as standing too, so a ribbon
// that is already tight ends after 20 ms.
int32_t SeqRibbonTension(uint32_t limit_ms, uint32_t error_code, uint32_t mask) {
  uint32_t last = 0;
  uint32_t start = 0;
  uint32_t still_count = 0;
  uint32_t still_tick = 0;
  return RunSteps(100, kSeqStepCleanup, mask, SeqStopRibbonDrive, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        last = EncoderCount();
        g_cRibbonDrive.Start(1, kRibbonRewind);
        start = Now();
        m.Next(200);
        break;
      case 200: {
        const uint32_t count = EncoderCount();
        if (count != last) {
          last = count;
          m.Next(300);
        } else {
          still_count = count;
          still_tick = Now();
          m.Next(1000);
        }
        break;
      }
      case 300:
        // The limit is tested only while the encoder moves. A standing encoder needs no limit, as
        // it ends the machine within 20 ms or moves again and comes back here.
        if (Since(start) > limit_ms) {
          if (error_code != 0) g_cErrorStatus.Raise(error_code, 0, 0);
          m.SetResult(-1);
          SeqStopRibbonDrive();
          m.Finish();
        } else {
          m.Next(200);
        }
        break;
      case 1000:
        // Any movement starts the settling time over: still at 100 ms but moved at 110 ms, the
        // encoder must then stand for a new 20 ms.
        if (EncoderCount() != still_count) {
          m.Next(200);
        } else {
          m.Next(Since(still_tick) >= kTensionSettleMs ? kSeqStepEnd : 1000);
        }
        break;
      // An abort leads here, which lets the caller tell its -2 from the -1 of the time limit.
      case kSeqStepCleanup:
        m.SetResult(-2);
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqRibbonDriveLength(uint32_t mode, uint32_t direction, uint32_t distance, uint32_t mask, uint32_t stop_at_end,
                             uint32_t retries, SRibbonWaypoints waypoints) {
  return RunDriveLength(mode, direction, distance, mask, stop_at_end, retries, false, waypoints);
}

int32_t SeqRibbonRewindLength(uint32_t mode, uint32_t direction, uint32_t distance, uint32_t mask, uint32_t stop_at_end,
                              uint32_t retries, SRibbonWaypoints waypoints) {
  return RunDriveLength(mode, direction, distance, mask, stop_at_end, retries, true, waypoints);
}

// Does not stop the drive when it is done: the mark search goes on polling for its mark with the
// ribbon still moving.
int32_t SeqRibbonWindStepUp(uint32_t stall_ms, uint32_t distance, uint32_t mask) {
  const auto at_end = [&](CSeqMachine& m) {
    if (m.Result() != 0) g_cErrorStatus.Raise(0x6103, 0, 0);
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(g_cRibbonDrive.StartStepUp(stall_ms, distance));
        m.Next(110);
        break;
      case 110: {
        uint32_t done = 0;
        m.SetResult(g_cRibbonDrive.PollStepUp(&done));
        m.Next(done != 0 ? kSeqStepEnd : 110);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqRibbonMarkSearch(uint32_t mode, uint32_t mask, uint32_t stop_at_end, uint32_t reader_reset,
                            uint32_t retries) {
  // Without a callback step 200 is not entered, so the two zero times are not used.
  return RunMarkSearch(mode, mask, stop_at_end, reader_reset, retries, nullptr, 0, 0);
}

int32_t SeqRibbonSeesPanel(uint32_t panel, bool* sees, uint32_t mask) {
  *sees = false;
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    uint32_t on = 0;
    uint32_t done = 0;
    // Repeats until the drive reports the reading done; each pass overwrites `sees`, so only the
    // value of the last one counts.
    m.SetResult(g_cRibbonDrive.ReadPanelMark(panel, &on, &done));
    *sees = on != 0;
    m.Next(done != 0 ? kSeqStepEnd : 100);
  });
}

int32_t SeqRibbonWindToPanel(uint32_t mask) {
  uint32_t distance = 0;
  return RunSteps(1000, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 1000: {
        const CRollModel* model = g_pCurRollModel;
        int64_t lines = 0;
        if (model != nullptr) {
          // Sums the lengths from kPanelY to kPanelO, both included, in 64 bits before the
          // conversion to encoder counts.
          for (uint32_t panel = kPanelY; panel <= kPanelO; ++panel) lines += model->m_aulPanelLengths[panel];
        }
        uint32_t counts = 0;
        m.SetResult(model == nullptr ? -1 : g_cRibbonDrive.LengthToEncoderCounts(lines, &counts));
        // An eighth is taken off by a shift that rounds down, so 800 counts give 700 and 15 give
        // 14.
        distance = counts - (counts >> 3);
        m.Next(1500);
        break;
      }
      case 1500: m.Next(2000); break;
      case 2000:
        m.SetResult(SeqRibbonDriveLength(kWindToPanelMode, kRibbonWindOn, distance, mask, 1, 0));
        m.Next(kSeqStepExit);
        break;
      case kSeqStepExit: m.Next(9910); break;
      case 9910: m.Next(kSeqStepEnd); break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqRibbonWind(uint32_t variant, uint32_t mask) {
  // The wind ends on Y, the panel after O.
  const uint32_t from = g_pCurRollModel != nullptr ? g_pCurRollModel->m_aulPanelNumbers[kPanelO] : kPanelO;
  // Without a roll model the fallback index only avoids the null pointer; RunWind then sets the
  // result to -1.
  return RunWind(variant == 0 ? 37 : 113, from, true, mask);
}

int32_t SeqRibbonWind2(uint32_t colour, uint32_t mask) {
  constexpr uint32_t kModes[4] = {114, 115, 116, 113};
  // Has to come before the table is indexed, which has entries for 0 to 3 only.
  if (colour > 3) return -1;
  return RunWind(kModes[colour], colour, false, mask);
}

// Tightens the ribbon first, then works out the distance, then drives it in one of two ways:
// pulsed when the fan is used for the cold or the take-up roll is large, plain when that roll is
// small.
int32_t SeqRibbonRewindToStart(uint32_t, uint32_t mask, SRibbonWaypoints waypoints) {
  uint32_t distance = 0;
  return RunSteps(100, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqRibbonTensionSlack(0, mask));
        m.Next(1000);
        break;
      case 1000:
        m.SetResult(g_pCurRollModel == nullptr
                        ? -1
                        : g_cRibbonDrive.LengthToEncoderCounts(g_pCurRollModel->m_ulLinesPerPrint, &distance));
        m.Next(1100);
        break;
      case 1100: m.Next(1200); break;
      case 1200:
        // Adds the quarter in whole counts: 1000 become 1250.
        distance += distance >> 2;
        m.Next(2000);
        break;
      case 2000: {
        if constexpr (kModel.bColdRibbonFan) {
          if (IsEnvThermBelowLimit() != 0) {
            g_StepperFan.On();
            m.SetResult(SeqRibbonRewindLength(kRewindToStartMode, kRibbonRewind, distance, mask, 1, 0, waypoints));
            // Reached whatever the rewind returned, since the result is only stored above, so a
            // failed rewind does not leave the fan on.
            g_StepperFan.Off();
            m.Next(kSeqStepExit);
            break;
          }
        }
        uint32_t take_up = 0;
        g_pCurRollModel->GetRollSize(1, &take_up);
        // A size of 47 takes the plain drive and 48 the pulsed one. The size is read just before
        // the drive, after the slack has been taken up.
        m.SetResult(take_up < kSmallTakeUpMm
                        ? SeqRibbonDriveLength(kRewindToStartMode, kRibbonRewind, distance, mask, 1, 0, waypoints)
                        : SeqRibbonRewindLength(kRewindToStartMode, kRibbonRewind, distance, mask, 1, 0, waypoints));
        m.Next(kSeqStepExit);
        break;
      }
      case kSeqStepExit: m.Next(kSeqStepEnd); break;
      default: m.UnknownStep(); break;
    }
  });
}

// Makes a single check without waiting, so the caller has to repeat it while the feed runs.
// Outside the window it returns 0 without reading the sensor.
int32_t SeqCheckSensorInWindow(CAdSensor* sensor, uint32_t level, uint32_t start, uint32_t window,
                               uint32_t error_code) {
  uint32_t count = 0;
  g_StpFeed.GetCountdown(&count);
  // The counter runs down, so the difference is the steps made. With start 1000 and window 200, a
  // count of 850 gives 150 and is checked, 800 is still checked, and 790 gives 210 and is not. A
  // count above `start` wraps to a huge value and normally falls outside the window as well.
  if (start - count > window) return 0;
  uint32_t seen = 0;
  sensor->GetLevel(&seen);
  if (seen == level) return 0;
  g_cErrorStatus.Raise(error_code, 0, 0);
  return -1;
}

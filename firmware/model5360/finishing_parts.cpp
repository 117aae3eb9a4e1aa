// The slitter's parts as the shared sequences and the host's requests move
// and read them: the slit pinch, the blades, the second feed stepper, the
// slit waste, the sensor checks of the slit and cut, the paper backed out
// of the slitter entry, and the slitter roller's share of the re-alignment.
#include <cstring>

#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/event_states.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slit_waste.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_move.h"
#include "firmware/model5360/slitter_sequences.h"
#include "firmware/sequence/finishing.h"

namespace {

constexpr uint32_t kProfileFeed = 5;

constexpr uint32_t kErrorSlitterInNotCleared = 0x5180;
constexpr uint32_t kErrorSlitterInUncovered = 0x51A1;
constexpr uint32_t kErrorSlitterOutUncovered = 0x51E1;
constexpr uint32_t kErrorSlitterInNotClear = 0x5182;
constexpr uint32_t kErrorSlitterOutNotClear = 0x51C0;
constexpr uint32_t kErrorSkewSlitterInNotCleared = 0x5181;
constexpr uint32_t kErrorSlitterInNotReached = 0x51A0;

// Any level other than 0 counts as paper, and a read that writes nothing counts as none.
bool SensorSeesPaper(CAdSensor& sensor) {
  uint32_t level = 0;
  sensor.GetLevel(&level);
  return level != 0;
}

}  // namespace

// The entry sensor is tested first and the exit sensor only when the entry is covered, so one call
// raises at most one error.
void CheckSlitterSensorsCovered(uint32_t* failed) {
  *failed = 0;
  if (!SensorSeesPaper(g_AdSlitterIn)) {
    g_cErrorStatus.Raise(kErrorSlitterInUncovered, 0, 0);
    *failed = 1;
  } else if (!SensorSeesPaper(g_AdSlitterOut)) {
    g_cErrorStatus.Raise(kErrorSlitterOutUncovered, 0, 0);
    *failed = 1;
  }
}

// Writes the flag only on a failure. A 1 from an earlier check therefore survives, and the caller
// has to supply the starting value.
void CheckSlitterSensorsClear(uint32_t* failed) {
  if (SensorSeesPaper(g_AdSlitterIn)) {
    g_cErrorStatus.Raise(kErrorSlitterInNotClear, 0, 0);
    *failed = 1;
  } else if (SensorSeesPaper(g_AdSlitterOut)) {
    g_cErrorStatus.Raise(kErrorSlitterOutNotClear, 0, 0);
    *failed = 1;
  }
}

// The distance is limited to 100 mm. The two outputs are needed for the call but not used
// afterwards.
int32_t SeqFeedBackOffSlitterIn(uint32_t mask) {
  uint32_t runout = 0;
  uint32_t to_sensor = 0;
  return SeqFeedRamp(&g_AdSlitterIn, kFeedBackward, 0, 0, MmToLines(100.0), kErrorSlitterInNotCleared, 0, &runout,
                     &to_sensor, mask);
}

// Backs the paper off the entry sensor, feeds it forward to that sensor again, then turns the feed
// back with the slit pinch down and the head roller home. The pinch goes down before the roller
// goes home and comes up only after the roller has moved to position 2, so it is down for as long
// as the roller is home. In both pairs of moves the second runs only if the first succeeded.
int32_t SeqSkewCorrectFeed(uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        // The roller's arc at the correction angle (whole degrees), half
        // again, in whole millimetres.
        const uint32_t degrees = static_cast<uint32_t>(SettingValue(kSettingSkewAngle)) / 100;
        // A setting of 1000 gives 10 degrees: 566.43 x 10 / 360 is 15.73 mm, half again is 23.60
        // mm, and adding 0.5 before the cast rounds it to 24 mm. A setting of 1099 gives the same,
        // as the division by 100 drops the remainder.
        const double arc_mm = 566.428677 * degrees / 360 * 1.5;
        const uint32_t limit = MmToLines(static_cast<uint32_t>(arc_mm + 0.5));
        uint32_t runout = 0;
        uint32_t to_sensor = 0;
        m.SetResult(SeqFeedRamp(&g_AdSlitterIn, kFeedBackward, 0, 0, limit, kErrorSkewSlitterInNotCleared,
                                MmToLines(5.0), &runout, &to_sensor, mask));
        m.Next(200);
        break;
      }
      case 200: {
        uint32_t runout = 0;
        uint32_t to_sensor = 0;
        // The second feed stepper runs only around this forward feed. The feed's result is stored,
        // not returned, so the stop below is reached after a failed feed too.
        StartSecondFeedStepper();
        m.SetResult(SeqFeedRamp(&g_AdSlitterIn, kFeedForward, 0, 1, 755, kErrorSlitterInNotReached,
                                524 + MmToLines(4.0), &runout, &to_sensor, mask));
        StopSecondFeedStepper();
        m.Next(300);
        break;
      }
      case 300:
        m.SetResult(SeqMoveSlitPinch(kSlitPinchDown, mask));
        if (m.Result() == 0) m.SetResult(SeqMoveHProll(kHProllHome, mask));
        m.Next(400);
        break;
      case 400: {
        // The conversion takes an unsigned value, so the setting is scaled and converted first and
        // the sign for the reverse turn is applied afterwards.
        const int32_t steps = static_cast<int32_t>(
            LengthToRollerSteps(static_cast<uint32_t>(SettingValue(kSettingBackOffDegrees)) * 100));
        m.SetResult(SeqFeedSteps(-steps, 1, kProfileFeed, mask));
        m.Next(500);
        break;
      }
      case 500:
        m.SetResult(SeqMoveHProll(2, mask));
        if (m.Result() == 0) m.SetResult(SeqMoveSlitPinch(kSlitPinchUp, mask));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// The slit pinch up.
int32_t SeqHomeFinishing(uint32_t mask) { return SeqMoveSlitPinch(1, mask); }

bool IsFinishingWasteFull() {
  uint8_t full = 0;
  g_cSlitWaste.CheckFull(&full);
  return full != 0;
}

void DriveSecondFeed(bool on) {
  if (on) {
    StartSecondFeedStepper();
  } else {
    StopSecondFeedStepper();
  }
}

int32_t SeqLowerFinishingPinch(uint32_t mask) { return SeqMoveSlitPinch(kSlitPinchDown, mask); }

int32_t SeqMoveFinishingBlades(int32_t left_target, int32_t right_target, uint32_t mask) {
  return SeqMoveSlitters(1, 1, left_target, right_target, mask);
}

int32_t SeqHomeFinishingBlades(uint32_t mask) { return SeqSlittersToHome(mask); }

int32_t SeqHomeFinishingBladesIfFiveInch(uint32_t mask) { return SlittersToHomeIfFiveInch(mask); }

void ResetFinishingWaste() { g_cSlitWaste.Clear(); }

int32_t SeqClearFinishingWaste(uint32_t mask) {
  // The outcome comes back through this variable, and any value other than cleared is reported as
  // -1.
  uint32_t waste = kWasteCleared;
  ClearSlitterWaste(mask, &waste);
  return waste == kWasteCleared ? 0 : -1;
}

bool SlitsWithinBladeReach(int32_t width, const SlitterCommandFromHost& command) {
  // The paper is taken as centred on the rail, so the margin is half the spare width, and 0 for
  // paper wider than the rail. With 200 dots to spare it is 100: on paper 1800 wide, a left cut at
  // 50 needs a target of 150, and a right cut at 1700, measured from the right edge, needs 1800 -
  // 1700 + 100 = 200. A position of 0 means no cut on that side.
  const int32_t margin = (kSlitterRailDots - width) / 2 > 0 ? (kSlitterRailDots - width) / 2 : 0;
  int32_t left = 0, right = 0;
  SplitCutPositions(&left, &right, width, command);
  return !((left != 0 && left + margin > kSlitterMaxTarget) ||
           (right != 0 && width - right + margin > kSlitterMaxTarget));
}

// Not the opposite of AreFinishingBladesHome: with one blade home and the other in neither state,
// both answer false.
bool IsFinishingBladeAtSlit() {
  return g_cSlitterL.GetState() == kSlitterAtSlit || g_cSlitterR.GetState() == kSlitterAtSlit;
}

// The trim tray emptied: its errors go, and a full tray's state sets the
// ribbon up again.
void NoteCounterSetByHost(CCounter* counter, int32_t value) {
  // Other counters, and the waste counter set to anything but 0, change nothing here.
  if (value == 0 && g_cSlitWaste.IsWasteCounter(counter)) {
    g_cSlitWaste.Clear();
    if (IsCurrentState(kStateTrimTrayFull)) CEventMng::RequestAction(kActionRibbonInitial);
  }
}

// The caller's buffer must hold six 16-bit values, 12 bytes. Their order is fixed by the array
// below: left blade, right blade, then pinch.
void GetFinishingMoveTimes(uint16_t* times) {
  const SSlitterSpeeds left = g_cSlitterL.GetMoveSpeeds();
  const SSlitterSpeeds right = g_cSlitterR.GetMoveSpeeds();
  const SSlitPinchTimes pinch = g_cSlitPinch.GetMoveTimes();
  const uint16_t measured[] = {left.usHomeToSlit,  left.usSlitToHome, right.usHomeToSlit,
                               right.usSlitToHome, pinch.usDown,      pinch.usUp};
  std::memcpy(times, measured, sizeof measured);
}

void ClearFinishingMoveTimes() {
  g_cSlitterL.ClearMoveSpeeds();
  g_cSlitterR.ClearMoveSpeeds();
  g_cSlitPinch.ClearMoveTimes();
}

bool AreFinishingBladesHome() {
  return g_cSlitterL.GetState() == kSlitterHome && g_cSlitterR.GetState() == kSlitterHome;
}

// Each record in the reply's 12 bytes, from the log record's fields.
uint32_t PutSlitterMoveLog(uint8_t* entries, uint32_t entry_bytes) {
  SlitterMoveLogRecord records[kSlitterLogRecords] = {};
  const uint32_t count = GetSlitterLogCount();
  CopySlitterLog(records);
  // The second bound keeps r inside the local array if the log reports a larger count.
  for (uint32_t r = 0; r < count && r < kSlitterLogRecords; ++r) {
    // The fields are picked by byte offset from a raw copy, so this code depends on the record's
    // exact layout. Reordering or resizing its fields would change the reply without a compile
    // error.
    uint8_t raw[sizeof(SlitterMoveLogRecord)];
    std::memcpy(raw, &records[r], sizeof raw);
    // The caller sets the spacing, which must be at least 12 because bytes 0 to 11 are written. At
    // a spacing of 12, record 2 starts at byte 24.
    uint8_t* entry = entries + entry_bytes * r;
    uint32_t first = 0;
    std::memcpy(&first, raw, sizeof first);
    // The record's first four bytes are reduced to a flag of 0 or 1, which fits the single reply
    // byte.
    entry[0] = first != 0 ? 1 : 0;
    std::memcpy(entry + 1, raw + 4, 2);
    entry[3] = raw[6];
    entry[4] = raw[12];
    std::memcpy(entry + 5, raw + 16, 6);
    entry[11] = raw[22];
  }
  return count;
}

// Blade 0 is the left one and any other number selects the right one. A blade neither home nor at
// its slit is reported as 3.
uint8_t SlitterStateForHost(uint32_t blade) {
  switch ((blade == 0 ? g_cSlitterL : g_cSlitterR).GetState()) {
    case kSlitterHome: return 1;
    case kSlitterAtSlit: return 2;
    default: return 3;
  }
}

// Only fills the shared command record; no move starts here. Each call overwrites the command
// stored before.
void StoreSlitterMoveCommand(uint32_t blade, uint16_t target, uint8_t duty, uint8_t repeat, bool single,
                             bool log_timing) {
  SlitterMoveCommand& command = g_sSlitterMoveCommand;
  command.ulBlade = blade;
  command.usTarget = target;
  command.ucDuty = duty;
  command.ucRepeat = repeat;
  command.ucSingle = single ? 1 : 0;
  command.ucLogTiming = log_timing ? 1 : 0;
}

CStpmtr2Ph* FinishingStepper() { return &g_StpSlitter; }

// The slitter's entry and exit sensors.
uint32_t ModelAdSensors(CAdSensor** sensors) {
  // The caller's array needs room for two pointers, and the returned count tells how many were
  // filled.
  sensors[0] = &g_AdSlitterIn;
  sensors[1] = &g_AdSlitterOut;
  return 2;
}

/*
 * Runs the host's blade-move job and the waste clearing. ActionSlitterMove wraps SeqSlitterMove,
 * which moves the chosen blade through MoveOneSlitter and appends a record after each good cycle.
 * The overrun passes from the move to the record through g_ulSlitterMoveResult, so a record has to
 * follow its own move. ClearSlitterWaste is separate: it feeds the path empty with RunWasteOut,
 * then lets the two A/D sensors decide the result. Both jobs stop all actuators when they end.
 */
#include "firmware/model5360/slitter_move.h"

#include <cstring>

#include "firmware/app/event_mng.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_sequences.h"
#include "firmware/sequence/component_timing.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"

// The action works on this object by reference, not on a copy, so it has to stay unchanged until
// the action has ended.
FW_RAM SlitterMoveCommand g_sSlitterMoveCommand;

namespace {

constexpr uint32_t kStatusSlitterMove = 0x36;
constexpr uint32_t kPauseMs = 100;          // between the moves of a cycle and after one
constexpr uint32_t kResultSettleMs = 1000;  // before the overrun is read
constexpr uint32_t kClearingStartMs = 500;
constexpr uint32_t kClearingFeedMs = 1500;
constexpr uint32_t kErrorWasteAtSlitterIn = 0x5B41;
constexpr uint32_t kErrorWasteAtSlitterOut = 0x5B61;
constexpr uint32_t kErrorWasteAtSlitterOutAgain = 0x5B81;
constexpr int32_t kPaperPathToCheck = 1;

// The last overrun read, until a record takes it.
FW_RAM uint32_t g_ulSlitterMoveResult;
// Records in use, 0 to kSlitterLogRecords, and so also the index of the next free one.
FW_RAM uint32_t g_ulSlitterLogCount;
FW_RAM SlitterMoveLogRecord g_asSlitterLog[kSlitterLogRecords];

CSlitter& ChosenBlade(const SlitterMoveCommand& command) { return command.ulBlade == 0 ? g_cSlitterL : g_cSlitterR; }

// A duty holds for the next move only, so it is set again before each move. Both blades get it
// because the blade that was not chosen is sent home in the same sequence.
void SetDuties(const SlitterMoveCommand& command) {
  g_cSlitterL.SetDuty(command.ucDuty);
  g_cSlitterR.SetDuty(command.ucDuty);
}

// Both blades home: non-zero on failure.
int32_t HomeSlitters(const SlitterMoveCommand& command) {
  SetDuties(command);
  return SeqSlittersToHome(kSeqAbortDefault);
}

// The chosen blade to the target when it is home; one that is not home is
// not moved, and the other blade is sent home. 1 on failure.
int32_t MoveOneSlitter(const SlitterMoveCommand& command) {
  CSlitter& blade = ChosenBlade(command);
  // Read before the move changes the state. It decides only whether an overrun is fetched
  // afterwards; SeqMoveSlitters is called either way.
  const bool moves = blade.GetState() == kSlitterHome;
  SetDuties(command);
  // The flag doubles as the left blade's move kind, and 1 - left as the right one's. Blade 0 with
  // target 800 gives kinds 1 and 0 with targets 800 and 0; blade 1 gives kinds 0 and 1 with
  // targets 0 and 800.
  const uint32_t left = command.ulBlade == 0 ? 1 : 0;
  const int32_t target = command.usTarget;
  if (SeqMoveSlitters(left, 1 - left, left ? target : 0, left ? 0 : target, kSeqAbortDefault) != 0) return 1;
  if (moves) {
    WaitMs(kResultSettleMs);
    SSlitterMoveResult result;
    blade.GetMoveResult(&result);
    // The result is exactly four bytes, so it fills the word. In the second pass of
    // MoveOneSlitterTwice a blade out at its slit is no longer home, so this is skipped and the
    // first pass's overrun stays.
    std::memcpy(&g_ulSlitterMoveResult, &result, sizeof result);
  }
  return 0;
}

// A blade already at its target stays there the second time.
int32_t MoveOneSlitterTwice(const SlitterMoveCommand& command) {
  const int32_t result = MoveOneSlitter(command);
  if (result != 0) return result;
  WaitMs(kPauseMs);
  return MoveOneSlitter(command);
}

// The oldest record gives way to the eleventh.
void AppendRecord(const SlitterMoveCommand& command, uint32_t cycle) {
  if (g_ulSlitterLogCount >= kSlitterLogRecords) {
    // The ranges overlap, hence memmove. With ten records, nine move down, the count drops to 9,
    // the new record goes to index 9 and the count returns to 10.
    std::memmove(&g_asSlitterLog[0], &g_asSlitterLog[1], (kSlitterLogRecords - 1) * sizeof g_asSlitterLog[0]);
    g_asSlitterLog[kSlitterLogRecords - 1] = SlitterMoveLogRecord{};
    --g_ulSlitterLogCount;
  }
  const CSlitter& blade = ChosenBlade(command);
  const SSlitterSpeeds speeds = blade.GetMoveSpeeds();
  SlitterMoveLogRecord& record = g_asSlitterLog[g_ulSlitterLogCount];
  record.sCommand = command;
  record.ulCycle = cycle;
  record.usToTarget = speeds.usHomeToSlit;
  record.usToHome = speeds.usSlitToHome;
  // A single move made only one of the two.
  if (command.ucSingle == 1) {
    // The speed of the other direction is left from an earlier move. A blade that is not home has
    // just gone out, so its speed home is the stale one.
    if (blade.GetState() != kSlitterHome) {
      record.usToHome = 0;
    } else {
      record.usToTarget = 0;
    }
  }
  record.ulMoveResult = g_ulSlitterMoveResult;
  // Cleared once taken, so that a later record whose move read no overrun shows 0 and not this
  // value.
  g_ulSlitterMoveResult = 0;
  ++g_ulSlitterLogCount;
}

// A failed read counts as no paper.
bool PaperAt(CAdSensor& sensor) {
  uint32_t level = 0;
  return sensor.GetLevel(&level) == 0 && level == 1;
}

// Runs the paper path through the slitter with the slit pinch down: 0 or
// the failure.
int32_t RunWasteOut(uint32_t mask) {
  int32_t result = SeqWaitMs(kClearingStartMs, mask);
  if (result == 0) result = SlittersToHomeIfFiveInch(mask);
  if (result == 0) result = SeqMoveSlitPinch(kSlitPinchUp, mask);
  // The pinch has to be down before the stepper starts, because SecondStepperRamp picks the ramp
  // by the pinch position.
  if (result == 0) result = SeqMoveSlitPinch(kSlitPinchDown, mask);
  if (result == 0) {
    StartSecondFeedStepper();
    result = SeqWaitMs(kClearingFeedMs, mask);
    // Not tied to the wait's result: an aborted wait still stops the stepper, and the abort is
    // what gets returned.
    StopSecondFeedStepper();
  }
  if (result == 0) result = SeqMoveSlitPinch(kSlitPinchUp, mask);
  return result;
}

}  // namespace

int32_t ActionSlitterMove() {
  // Saved before the next line overwrites it, and put back whether the move succeeds or not.
  const uint32_t status = GetStatusItem(kStatusItemPrinterStatus);
  SetStatusItem(kStatusItemPrinterStatus, kStatusSlitterMove, 1);
  const SlitterMoveCommand& command = g_sSlitterMoveCommand;
  const int32_t result = SeqSlitterMove(command);
  SetStatusItem(kStatusItemPrinterStatus, status, 1);
  CEventMng::ClearAction(kActionSlitterMove);
  StopAllActuators();
  if (result != 0) {
    StopAllAndHome();
    return -1;
  }
  // Only a run at the blade's default duty is logged: with a default of 50 percent, a run at 70
  // writes nothing.
  if (command.ucLogTiming != 0 && command.ucDuty == ChosenBlade(command).GetDefaultDuty()) WriteComponentTimingLog();
  return 0;
}

int32_t SeqSlitterMove(const SlitterMoveCommand& command) {
  // A single move starts from where the blades stand, without homing first.
  if (command.ucSingle == 1) {
    const int32_t result = MoveOneSlitter(command);
    if (result == 0) AppendRecord(command, 1);
    return result;
  }
  // With ucRepeat 3, n runs 3, 2, 1 and the records get cycles 1, 2, 3. With 0 nothing moves and
  // the result is 0. A failed cycle ends the job without a record of its own.
  for (uint32_t n = command.ucRepeat; n >= 1; --n) {
    if (HomeSlitters(command) != 0) return 1;
    WaitMs(kPauseMs);
    if (MoveOneSlitterTwice(command) != 0) return 1;
    WaitMs(kPauseMs);
    AppendRecord(command, command.ucRepeat - (n - 1));
  }
  return 0;
}

uint32_t GetSlitterLogCount() { return g_ulSlitterLogCount; }

// The destination needs room for GetSlitterLogCount() records, at most 10 x 24 = 240 bytes. An
// empty log copies nothing.
void CopySlitterLog(SlitterMoveLogRecord* destination) {
  std::memcpy(destination, g_asSlitterLog, g_ulSlitterLogCount * sizeof g_asSlitterLog[0]);
}

void ClearSlitterWaste(uint32_t mask, uint32_t* result) {
  g_StpFeed.SetHold(1);
  g_StpFeed.SetPower(1);  // it powers the second stepper's driver too
  *result = kWasteCleared;
  // The sensors are read only after a complete run; a failed one leaves the waste errors as they
  // were.
  if (RunWasteOut(mask) != 0) {
    *result = kWasteClearingFailed;
  } else {
    if (PaperAt(g_AdSlitterIn)) {
      g_cErrorStatus.Raise(kErrorWasteAtSlitterIn, 0, 0);
      *result = kWasteLeft;
    } else {
      g_cErrorStatus.ClearGroup(kErrorWasteAtSlitterIn);
    }
    if (PaperAt(g_AdSlitterOut)) {
      uint32_t again = 0;
      // If the second code's group is already set, that code is raised again; otherwise the first
      // one is.
      g_cErrorStatus.IsGroupSet(kErrorWasteAtSlitterOutAgain, &again);
      g_cErrorStatus.Raise(again != 0 ? kErrorWasteAtSlitterOutAgain : kErrorWasteAtSlitterOut, 0, 0);
      *result = kWasteLeft;
    } else {
      g_cErrorStatus.ClearGroup(kErrorWasteAtSlitterOut);
      g_cErrorStatus.ClearGroup(kErrorWasteAtSlitterOutAgain);
    }
    // The blades are homed here only when both sensors found no paper, and a failure to home turns
    // a cleared path into a failed clearing.
    if (*result == kWasteCleared && SeqSlittersToHome(mask) != 0) *result = kWasteClearingFailed;
  }
  StopAllActuators();
  if (*result == kWasteLeft) SettingByNumber(kSettingRollbackFlag)->Set(kPaperPathToCheck);
  RefreshStatusCounters();
}

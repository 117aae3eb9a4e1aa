/*
 * Turns the host's cut positions into blade targets and runs the two blades, the slit pinch and
 * the second feed stepper. SplitCutPositions assigns the cuts, ComputeSlitterTargets converts them
 * to carriage travel, and StartSlitterMoves requests the moves. From then on CheckSlitters has to
 * be polled until it returns 0 or -1, since it also puts the guards back; SeqMoveSlitters does
 * both parts. While a right sweep is on, its state variable redirects CheckSlitters to the right
 * blade alone. The second stepper's running flag lets SecondFeedStepperTick slow it along with the
 * feed stepper.
 */
#include "firmware/model5360/slitter_sequences.h"

#include <algorithm>
#include <array>

#include "firmware/core/counter.h"
#include "firmware/core/error_status.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"

namespace {

// Blades closer than this need their guards off: they would touch.
constexpr int32_t kGuardGapDots = 351;
// A blade that stopped less than this short was stopped by the other one.
constexpr uint32_t kMetShortDots = 51;
// In 5-inch mode the blades park here, counted as home.
constexpr int32_t kFiveInchParkDots = 106;
constexpr uint32_t kEaseMs = 100;
constexpr uint32_t kParkSettleMs = 200;
constexpr uint32_t kStatusGroupMechanism = 0x30;

constexpr uint32_t kErrorLeftMetNearHome = 0x2400;
constexpr uint32_t kErrorRightMetNearHome = 0x2500;
constexpr uint32_t kErrorSweepMetNearHome = 0x2501;
constexpr uint32_t kErrorSweepOut = 0x5FE0;
constexpr uint32_t kErrorSweepHome = 0x5FA1;
// Record-only raises carry this argument.
constexpr uint32_t kRecordArg = 1;

// Right-sweep states.
constexpr uint32_t kSweepIdle = 0;
constexpr uint32_t kSweepOut = 1;
constexpr uint32_t kSweepHome = 2;

// Set when the running move switched both guards off.
FW_RAM uint8_t g_ucSlitterGuardOff;
// Leaves idle when a sweep starts and returns there when CheckRightSweep sees it end. A new sweep
// is refused meanwhile.
FW_RAM uint32_t g_ulRightSweepState;
// Shared with the step interrupt, which clears it once: single-word writes.
FW_RAM volatile uint32_t g_ulSecondStepperRunning;
// Holds for one run: StopSecondFeedStepper clears it.
FW_RAM uint32_t g_ulSecondStepperFastRamp;

// Built on each call: a table of the blades' addresses would be a variable
// outside the firmware's RAM image.
std::array<CSlitter*, 2> Blades() { return {&g_cSlitterL, &g_cSlitterR}; }

void SetGuards(uint8_t on) {
  for (CSlitter* blade : Blades()) blade->SetGuard(on);
}

// A failed blade's code by where it stopped.
void RaiseBladeFailure(CSlitter& blade, uint32_t at_home_code, uint32_t away_code) {
  if (blade.GetState() != kSlitterError) return;
  // Only a reading of 1 counts as at home, so an unreadable sensor (255) gives the away code.
  g_cErrorStatus.Raise(blade.ReadHomeSensor() == 1 ? at_home_code : away_code, 0, 0);
}

// 50 dots still to go counts as a meeting, 51 as a real failure.
bool MetShort(CSlitter& blade) { return blade.GetRemainingDots() < kMetShortDots; }

void StartSlitterMoves(uint32_t move_left, uint32_t move_right, int32_t left_target, int32_t right_target) {
  g_ucSlitterGuardOff = SlitterGuardOffNeeded(move_left, left_target, move_right, right_target) ? 1 : 0;
  // This has to come before the requests: a failure with the guard set blocks the blade until
  // restart.
  if (g_ucSlitterGuardOff != 0) SetGuards(0);
  g_cSlitterL.RequestMove(move_left, left_target);
  g_cSlitterR.RequestMove(move_right, right_target);
}

// While the right blade sweeps, only it is watched.
int32_t CheckRightSweep() {
  CSlitter& blade = g_cSlitterR;
  const int32_t poll = blade.Poll();
  if (poll == 1) return 1;
  if (poll == 0) {
    if (g_ulRightSweepState == kSweepOut) {
      // The way out is done, so the blade turns round. Returning 1 keeps the caller polling, and
      // the guard stays off until the blade is home.
      g_ulRightSweepState = kSweepHome;
      blade.RequestMove(kSlitterMoveHome, 0);
      return 1;
    }
    blade.SetGuard(1);
    g_ulRightSweepState = kSweepIdle;
    return 0;
  }
  blade.FreeMotor();
  const uint32_t sweep = g_ulRightSweepState;
  // Idle and the guard are restored before the failure is judged, so both error returns leave a
  // new sweep possible. After a meeting the state is set to home again below, and that trip runs
  // with the guard on.
  g_ulRightSweepState = kSweepIdle;
  blade.SetGuard(1);
  if (sweep != kSweepOut) {
    g_cErrorStatus.Raise(kErrorSweepHome, 0, 0);
    return -1;
  }
  if (!MetShort(blade)) {
    g_cErrorStatus.Raise(kErrorSweepOut, 0, 0);
    return -1;
  }
  g_cErrorStatus.Raise(kErrorSweepMetNearHome, kRecordArg, 1);
  // Poll keeps returning -1 after a failure until a state is set, so the error is replaced by the
  // requested state before the home move.
  blade.ResetState();
  g_ulRightSweepState = kSweepHome;
  blade.RequestMove(kSlitterMoveHome, 0);
  return 1;
}

// The run has no target; time alone ends it, after kEaseMs.
void EaseOff(CSlitter& blade, int32_t (CSlitter::*run)()) {
  (blade.*run)();
  WaitMs(kEaseMs);
  blade.FreeMotor();
}

CRampTable& SecondStepperRamp() {
  // Any position other than down, including one that could not be read, selects the paper-guide
  // ramp.
  uint32_t pinch = kSlitPinchUndefined;
  g_cSlitPinch.GetPosition(&pinch);
  if (pinch != kSlitPinchDown) return g_cRampPaperGuideSlitter;
  return g_ulSecondStepperFastRamp != 0 ? g_cRampEjectSlitter : g_cRampSlittingSlitter;
}

}  // namespace

bool SlitterCommandFromHost::operator==(const SlitterCommandFromHost& other) const {
  return usPositionA == other.usPositionA && usPositionB == other.usPositionB && usBladeHint == other.usBladeHint &&
         usFlag == other.usFlag && ucByte1 == other.ucByte1 && ucByte2 == other.ucByte2;
}

void SplitCutPositions(int32_t* left, int32_t* right, int32_t paper_width, const SlitterCommandFromHost& command) {
  const int32_t a = command.usPositionA, b = command.usPositionB, hint = command.usBladeHint;
  const int32_t half = paper_width / 2;
  *left = *right = 0;
  // With two cuts the hint is ignored: the smaller position goes to the left blade, the larger to
  // the right. A position of 0 means no cut.
  if (a != 0 && b != 0) {
    *left = std::min(a, b);
    *right = std::max(a, b);
  } else if (a != 0) {
    // Hint 1 forces the right blade and hint 2 the left; otherwise the half decides. On paper 1200
    // wide, a cut at 600 goes left and one at 601 goes right.
    if (hint != 2 && (hint == 1 || a > half)) {
      *right = a;
    } else {
      *left = a;
    }
  } else if (b != 0) {
    // The same rule as for the first position, with the test turned round.
    if (hint == 2 || (hint != 1 && b <= half)) {
      *left = b;
    } else {
      *right = b;
    }
  }
}

void ComputeSlitterTargets(int32_t* left_target, int32_t* right_target, int32_t paper_width,
                           const SlitterCommandFromHost& command) {
  int32_t left = 0, right = 0;
  SplitCutPositions(&left, &right, paper_width, command);
  // The paper lies centred on the rail, and each blade counts from its own end. With 200 dots more
  // rail than paper the margin is 100. On paper 1200 wide with a side value of 10, a left cut at
  // 300 gives 300 + 100 + 10 = 410, and a right cut at 900 gives 1200 - 900 + 100 - 10 = 390.
  // Paper wider than the rail has margin 0.
  const int32_t margin = std::max(0, (kSlitterRailDots - paper_width) / 2);
  int32_t side = 0;
  SettingByNumber(kSettingSide)->Get(&side);
  *left_target = left != 0 ? std::max(0, left + margin + side) : 0;
  *right_target = right != 0 ? std::max(0, std::max(0, paper_width - right + margin) - side) : 0;
  // Farther would drive a blade into its stop, which blocks it until restart.
  *left_target = std::min(*left_target, kSlitterMaxTarget);
  *right_target = std::min(*right_target, kSlitterMaxTarget);
}

// In paper dots, without margin or side shift. 0 also when the only cut belongs to the right
// blade.
int32_t GetFirstSlitPosition(int32_t paper_width, const SlitterCommandFromHost& command) {
  int32_t left = 0, right = 0;
  SplitCutPositions(&left, &right, paper_width, command);
  return left;
}

// Judged by the final target, not by the cut: a side shift that pushes the target down to 0 means
// no slit.
bool NeedsLeftSlit(int32_t paper_width, const SlitterCommandFromHost& command) {
  int32_t left = 0, right = 0;
  ComputeSlitterTargets(&left, &right, paper_width, command);
  return left > 0;
}

bool NeedsRightSlit(int32_t paper_width, const SlitterCommandFromHost& command) {
  int32_t left = 0, right = 0;
  ComputeSlitterTargets(&left, &right, paper_width, command);
  return right > 0;
}

bool SlitterGuardOffNeeded(uint32_t move_left, int32_t left_target, uint32_t move_right, int32_t right_target) {
  // Without a serial number the guards stay on, however close the blades come.
  if (IsSerialNumberUnset()) return false;
  const int32_t left = move_left != 0 ? left_target : 0;
  // The targets run toward each other from both ends of the rail, so what they leave is the gap. A
  // blade that goes home takes up nothing. A gap of 350 needs the guards off, 351 does not.
  const int32_t gap = move_right != 0 ? kSlitterRailDots - (left + right_target) : kSlitterRailDots - left;
  return gap < kGuardGapDots;
}

int32_t SeqMoveSlitters(uint32_t move_left, uint32_t move_right, int32_t left_target, int32_t right_target,
                        uint32_t mask) {
  // Step 0 starts the moves and step 10 comes round for as long as CheckSlitters returns 1. A
  // failure is reported through SetResult, not through a step of its own.
  return RunSteps(0, kSeqStepEnd, mask & ~kSeqAbortHostPump, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 0:
        StartSlitterMoves(move_left, move_right, left_target, right_target);
        m.Next(10);
        break;
      case 10: {
        const int32_t check = CheckSlitters();
        if (check < 0) m.SetResult(-1);
        m.Next(check == 0 ? kSeqStepEnd : 10);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

void StartSlittersForCommand(int32_t paper_width, const SlitterCommandFromHost& command) {
  int32_t left = 0, right = 0;
  ComputeSlitterTargets(&left, &right, paper_width, command);
  // Both blades get a slit move even when one has no cut: its target of 0 makes the request a home
  // move.
  StartSlitterMoves(1, 1, left, right);
}

int32_t MoveSlittersForCommand(int32_t paper_width, const SlitterCommandFromHost& command, uint32_t mask) {
  int32_t left = 0, right = 0;
  ComputeSlitterTargets(&left, &right, paper_width, command);
  if (SeqMoveSlitters(1, 1, left, right, mask) == 0) return 0;
  StopAllActuators();
  return -1;
}

int32_t CheckSlitters() {
  if (g_ulRightSweepState != kSweepIdle) return CheckRightSweep();
  // Both blades are polled on each call before either is judged.
  const int32_t left = g_cSlitterL.Poll();
  const int32_t right = g_cSlitterR.Poll();
  if (left == 0 && right == 0) {
    SetGuards(1);
    return 0;
  }
  if (left != -1 && right != -1) return 1;

  // One failure frees both motors, including that of a blade still on its way.
  for (CSlitter* blade : Blades()) blade->FreeMotor();
  SetGuards(1);
  // With the guards on, the failed blade has already raised its own code, so none is raised here.
  if (g_ucSlitterGuardOff == 0) return -1;
  // Cleared so that another call after the same failure returns at the line above and does not
  // raise the codes twice.
  g_ucSlitterGuardOff = 0;
  if (MetShort(g_cSlitterL) && MetShort(g_cSlitterR)) {
    // The blades met where they were bound to: their guards were off for it.
    if (g_cSlitterL.GetState() == kSlitterError) g_cErrorStatus.Raise(kErrorLeftMetNearHome, kRecordArg, 1);
    if (g_cSlitterR.GetState() == kSlitterError) g_cErrorStatus.Raise(kErrorRightMetNearHome, kRecordArg, 1);
    // Puts each blade in the state it was asked to reach, so that a meeting counts as an arrival.
    for (CSlitter* blade : Blades()) blade->ResetState();
    return 0;
  }
  RaiseBladeFailure(g_cSlitterL, 0x2121, 0x2141);
  RaiseBladeFailure(g_cSlitterR, 0x2221, 0x2241);
  return -1;
}

int32_t SeqSlittersToHome(uint32_t mask) {
  // Compares the high digit only: 0x30 to 0x3F match, among them the 0x36 that ActionSlitterMove
  // sets.
  if ((GetStatusItem(kStatusItemPrinterStatus) & 0xF0) == kStatusGroupMechanism) {
    // Loosen blades left out before they are homed.
    for (CSlitter* blade : Blades()) {
      if (blade->GetState() != kSlitterHome) blade->RunTowardHome();
    }
    // The blades run together, so one wait serves both.
    WaitMs(kEaseMs);
    for (CSlitter* blade : Blades()) blade->FreeMotor();
    WaitMs(kEaseMs);
  }
  if (SeqMoveSlitters(0, 0, 0, 0, mask) != 0) {
    StopAllActuators();
    return -1;
  }
  if (IsFiveInchMode()) {
    WaitMs(kParkSettleMs);
    // Parking is an ordinary slit move, so the blades would end as at a slit. Marking them home
    // afterwards lets callers that test for kSlitterHome, such as MoveOneSlitter, start from the
    // park position.
    if (SeqMoveSlitters(1, 1, kFiveInchParkDots, kFiveInchParkDots, kSeqAbortDefault) != 0) {
      StopAllActuators();
      return -1;
    }
    for (CSlitter* blade : Blades()) blade->SetState(kSlitterHome);
  }
  return 0;
}

int32_t SlittersToHomeIfFiveInch(uint32_t mask) {
  if (!IsFiveInchMode()) return 0;
  // Parked blades are marked home while standing off the sensor. This takes the mark away, so that
  // the home move is not mistaken for one already done.
  for (CSlitter* blade : Blades()) blade->SetState(kSlitterAtSlit);
  return SeqMoveSlitters(0, 0, 0, 0, mask) == 0 ? 0 : -1;
}

int32_t SeqMoveRightSlitterToMax(uint32_t mask) {
  // Returns success at once when a sweep is already on, without waiting for it.
  if (g_ulRightSweepState != kSweepIdle) return 0;
  g_cSlitterR.SetGuard(0);
  g_ulRightSweepState = kSweepOut;
  int32_t duty = 0;
  SettingByNumber(kSettingSweepDuty)->Get(&duty);
  // Set before the request, and for the way out only; the way home is a separate move requested by
  // CheckRightSweep.
  g_cSlitterR.SetDuty(static_cast<uint32_t>(duty));
  // The sweep state is already set, so the polling inside goes to CheckRightSweep and this one
  // call covers the way out and back. The left blade is asked to go home as well.
  const int32_t result = SeqMoveSlitters(0, 1, 0, kSlitterMaxTarget, mask);
  g_cSlitterR.SetGuard(1);
  return result == 0 ? 0 : -1;
}

// Starts the same sweep without waiting and leaves the left blade alone. The caller has to poll
// CheckSlitters, which requests the way home and restores the guard and the idle state.
void StartRightSlitterToMax() {
  if (g_ulRightSweepState != kSweepIdle) return;
  g_cSlitterR.SetGuard(0);
  g_ulRightSweepState = kSweepOut;
  int32_t duty = 0;
  SettingByNumber(kSettingSweepDuty)->Get(&duty);
  g_cSlitterR.SetDuty(static_cast<uint32_t>(duty));
  g_cSlitterR.RequestMove(kSlitterMoveSlit, kSlitterMaxTarget);
}

void SettleSlitters() {
  for (CSlitter* blade : Blades()) {
    if (blade->GetState() != kSlitterError) continue;
    // The push goes away from where the blade last stood: from the slit toward home, from home
    // outward. A blade with another previous state gets none.
    if (blade->GetPreviousState() == kSlitterAtSlit) EaseOff(*blade, &CSlitter::RunTowardHome);
    if (blade->GetPreviousState() == kSlitterHome) EaseOff(*blade, &CSlitter::RunOutward);
  }
}

int32_t SeqMoveSlitPinch(uint32_t position, uint32_t mask) {
  uint32_t now = kSlitPinchUndefined;
  g_cSlitPinch.GetPosition(&now);
  // Read before the move, which changes the position. Only up to down counts, so a full cycle adds
  // one.
  const bool counted = now == kSlitPinchUp && position == kSlitPinchDown;
  return RunSteps(0, kSeqStepEnd, mask & ~kSeqAbortHostPump, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 0:
        if (g_cSlitPinch.StartMove(position) != 0) m.SetResult(-1);
        m.Next(10);
        break;
      case 10: {
        uint32_t done = 0;
        if (g_cSlitPinch.PollMove(&done) != 0) m.SetResult(-1);
        m.Next(done != 0 ? 20 : 10);
        break;
      }
      case 20:
        if (counted) CounterByNumber(kCounterSlitPinch)->Increment();
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t StartSecondFeedStepper() {
  g_StpSlitter.SetHold(0);
  WaitMs(1);
  // The ramp is fixed here for the whole run, so the pinch position and the fast flag have to be
  // right before the start.
  CRampTable& ramp = SecondStepperRamp();
  uint32_t* table = nullptr;
  uint32_t count = 0;
  ramp.GetTable(&table);
  ramp.GetCount(&count);
  const int32_t result = g_StpSlitter.StartRamp(table, count, 0, 0, 0, 0);
  // Set after the ramp has started, so that the tick cannot begin a deceleration before there is a
  // run.
  g_ulSecondStepperRunning = 1;
  return result;
}

int32_t StopSecondFeedStepper() {
  const int32_t result = g_StpSlitter.DecelAndStop();
  g_StpSlitter.SetHold(1);
  g_ulSecondStepperRunning = 0;
  g_ulSecondStepperFastRamp = 0;
  return result;
}

void SecondFeedStepperTick() {
  if (g_ulSecondStepperRunning == 0) return;
  uint32_t state = kStpStopped;
  g_StpFeed.GetState(&state);
  if (state != kStpDecel) return;
  // Cleared before the call, so that the deceleration begins once per run, however many ticks
  // still find the feed stepper slowing.
  g_ulSecondStepperRunning = 0;
  g_StpSlitter.BeginDecel();
}

void SetSecondStepperFastRamp() { g_ulSecondStepperFastRamp = 1; }

// Tells what a start would use now; moving the pinch or setting the fast flag afterwards can
// change it.
uint32_t GetSecondStepperRampCount() {
  uint32_t count = 0;
  SecondStepperRamp().GetCount(&count);
  return count;
}

// Arms SecondFeedStepperTick without starting the stepper; the call below disarms it without
// stopping anything.
void MarkSecondStepperRunning() { g_ulSecondStepperRunning = 1; }
void ClearSecondStepperRunning() { g_ulSecondStepperRunning = 0; }

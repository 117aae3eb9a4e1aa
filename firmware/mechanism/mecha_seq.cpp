/*
 * Builds the mechanism and cutter sequences as step machines: each lambda handles one step per
 * call and names the next, while RunSteps drives it from a first step to kSeqStepEnd. Variables
 * captured by reference carry state between steps, so they must outlive the RunSteps call. A poll
 * step names itself as next until its part is done. The cutter sequence runs the end drive as a
 * nested machine, and passes it the caller's full mask.
 */
#include "firmware/mechanism/mecha_seq.h"

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/thv_cnt.h"

namespace {

constexpr uint32_t kErrorTimeoutToRight = 0x20C0;
constexpr uint32_t kErrorTimeoutToLeft = 0x20E0;
constexpr uint32_t kErrorCutJamRight = kModel.ulErrorCutJam;
constexpr uint32_t kErrorCutJamLeft = kModel.ulErrorCutJam + 0x20;

uint32_t Setting(uint32_t number) { return static_cast<uint32_t>(SettingValue(number)); }

// The side the sensors show: LEFT or RIGHT when exactly one is on.
uint32_t SensedSide() {
  // Both on, both off, or a failed read that leaves its 0 beside another 0 give the unknown side.
  uint32_t left = 0, right = 0;
  g_SensorCutterL.Read(&left);
  g_SensorCutterR.Read(&right);
  if (left == 1 && right == 0) return kCutterLeft;
  if (left == 0 && right == 1) return kCutterRight;
  return kCutterUnknown;
}

bool IsCodeSet(uint32_t code) {
  uint32_t set = 0;
  g_cErrorStatus.IsCodeSet(code, &set);
  return set != 0;
}

}  // namespace

int32_t SeqMoveHProll(uint32_t position, uint32_t mask) {
  return RunSteps(0, kSeqStepEnd, mask & ~kSeqAbortHostPump, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 0:
        g_cHProll.StartMove(static_cast<int32_t>(position));
        m.Next(10);
        break;
      case 10: {
        uint32_t done = 0;
        m.SetResult(g_cHProll.PollMove(&done));
        // Step 10 repeats itself until the poll reports done; a failed poll sets done as well.
        m.Next(done != 0 ? kSeqStepEnd : 10);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqMoveHProllWithThv(uint32_t position, uint16_t energy, uint32_t mask) {
  uint32_t moved = 0;
  int32_t ramping = 1;
  const auto at_end = [&](CSeqMachine& m) {
    // Runs at the machine's end. Only a nonzero result drops the head voltage back; after success
    // it stays at the level for the energy.
    if (m.Result() != 0) g_cThvCnt.RampToDefault();
  };
  return RunSteps(1000, kSeqStepEnd, mask & ~kSeqAbortHostPump, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 1000:
        moved = 0;
        ramping = 1;
        g_cHProll.StartMove(static_cast<int32_t>(position));
        m.Next(1100);
        break;
      case 1100: {
        uint32_t level = 0;
        g_cThvCnt.StartRamp(energy, &level);  // a failed start shows in the poll
        m.Next(2000);
        break;
      }
      case 2000:
        // Once the move is done it is no longer polled, while the ramp may still need more rounds.
        if (moved == 0) m.SetResult(g_cHProll.PollMove(&moved));
        m.Next(2100);
        break;
      case 2100:
        // The value is 1 while ramping, 0 when the level is reached and negative on failure;
        // polling stops as soon as it leaves 1.
        if (ramping == 1) ramping = g_cThvCnt.PollRamp();
        // A failed ramp never reaches its level: that ends the machine.
        if (ramping < 0) m.SetResult(-1);
        m.Next(3000);
        break;
      // Steps 2000, 2100 and 3000 form a loop that serves move and ramp in turn, so neither waits
      // for the other.
      case 3000: m.Next(moved != 0 && ramping == 0 ? kSeqStepEnd : 2000); break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqCutterCut(uint32_t mode, uint32_t end_drive, uint32_t mask) {
  const bool end_drive_on = Setting(kSettingEndDriveOn) != 0 && end_drive == 1;
  // The setting plus a fifth, in whole numbers: 500 gives 600. Multiplying first keeps the
  // fraction from being lost.
  const uint32_t pause_ms = Setting(kSettingEndDriveWait) * 12 / 10;
  // Must be sensed before the first step, as step 1010 compares it with the side after the
  // traverse.
  const uint32_t start_side = SensedSide();
  uint32_t done = 0;
  return RunSteps(0, kSeqStepEnd, mask & ~kSeqAbortHostPump, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 0: m.Next(mode == kCutterModeHome ? 10 : 20); break;
      case 10:
        m.SetResult(g_cCutter.Home());
        m.Next(100);
        break;
      case 20:
        m.SetResult(g_cCutter.StartCut(mode));
        m.Next(100);
        break;
      case 100: {
        const int32_t result = g_cCutter.PollCut(&done);
        // This choice of next step is provisional; the jam branches below replace it with 200.
        m.Next(done != 0 ? 1000 : 100);
        // A traverse that took too long is a cut jam; the carriage is
        // brought home before the machine fails.
        if (result != 0 && IsCodeSet(kErrorTimeoutToRight)) {
          // The timeout is replaced by the jam code, and the poll's failure is deliberately not
          // passed to SetResult here, so the machine lives on to bring the carriage home. Step 400
          // then sets the -1.
          g_cErrorStatus.ClearGroup(kErrorTimeoutToRight);
          g_cErrorStatus.Raise(kErrorCutJamRight, 0, 0);
          m.Next(200);
        } else if (result != 0 && IsCodeSet(kErrorTimeoutToLeft)) {
          g_cErrorStatus.ClearGroup(kErrorTimeoutToLeft);
          g_cErrorStatus.Raise(kErrorCutJamLeft, 0, 0);
          m.Next(200);
        } else {
          m.SetResult(result);
        }
        break;
      }
      case 200:
        m.SetResult(g_cCutter.Home());
        m.Next(300);
        break;
      case 300:
        m.SetResult(g_cCutter.PollCut(&done));
        m.Next(done != 0 ? 400 : 300);
        break;
      case 400:
        m.SetResult(-1);
        m.Next(kSeqStepEnd);
        break;
      case 1000: m.Next(end_drive_on ? 1010 : kSeqStepEnd); break;
      // If the carriage is sensed on the side it started from, the end drive is skipped. With an
      // unknown start side there is nothing to compare and the drive goes ahead.
      case 1010: m.Next(start_side != kCutterUnknown && SensedSide() == start_side ? kSeqStepEnd : 1050); break;
      case 1050:
        m.SetResult(SeqWaitMs(pause_ms, mask));
        m.Next(1100);
        break;
      case 1100:
        // Its result is dropped, so a failed end drive does not turn a finished cut into a
        // failure.
        SeqCutterEndDrive(mask);
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqCutterEndDrive(uint32_t mask) {
  const uint32_t duty = Setting(kSettingEndDriveDuty);
  uint32_t side = kCutterUnknown;
  g_cCutter.GetPosition(&side);
  const bool at_left = side == kCutterLeft;
  const uint32_t drive_ms = Setting(at_left ? kSettingEndDriveLeftToRightMs : kSettingEndDriveRightToLeftMs);
  // A drive time of 0 switches the push off for that side, before the motor is touched.
  if (drive_ms == 0) return 0;
  uint32_t start = 0;
  // Stopping belongs to the machine's end rather than to a step, since step 200 only watches the
  // time.
  const auto at_end = [&] { g_ChopCutter.Stop(); };
  return RunSteps(100, kSeqStepEnd, mask & ~kSeqAbortHostPump, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        start = g_cMsTimeBase.GetTickMs();
        g_ChopCutter.SetDuty(duty);
        if (at_left) {
          g_ChopCutter.Forward();
        } else {
          g_ChopCutter.Reverse();
        }
        m.Next(200);
        break;
      case 200: m.Next(g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs()) > drive_ms ? kSeqStepEnd : 200); break;
      default: m.UnknownStep(); break;
    }
  });
}

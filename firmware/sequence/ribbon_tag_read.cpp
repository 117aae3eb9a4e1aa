/*
 * Reads the ribbon's tag, winding the ribbon between tries until the tag can be read.
 * ReadRibbonTag resets the shared g_sTagReadState and repeats TagReadAttempt while that returns 1;
 * an attempt reads first and moves only after a failed read. TryReadTag picks the next distance,
 * MoveRibbonForTag drives it and adds it to the net movement, and RestoreRibbonAfterTagRead winds
 * a forward gain back.
 */
#include "firmware/sequence/ribbon_tag_read.h"

#include "firmware/core/error_status.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "platform/kernel/crt.h"

FW_RAM TagReadState g_sTagReadState;

namespace {

constexpr uint32_t kModeForward = 65;
constexpr uint32_t kModeBackward = 81;
constexpr uint32_t kAttemptLimit = 12;
constexpr uint32_t kMovePauseMs = 100;
constexpr uint32_t kRestorePauseMs = 500;
// After a read that failed although a tag answered: 77, 38, -105, 77 ...
constexpr int32_t kFirstDistance = 77;
// These moves stay around the place where the tag answered: from there to 38, then 38 - 105 = -67,
// then -67 + 77 = 10, so a full round advances by only 10 counts.
constexpr int32_t kCycle[3] = {38, -105, kFirstDistance};

constexpr uint32_t kErrorNoRibbonGroup = 0x8140;
constexpr uint32_t kErrorNoTag = 0x8143;
constexpr uint32_t kErrorMoveStall = 0x610C;

uint32_t EncoderCount() {
  uint32_t count = 0;
  g_RibEncSrc.Read(&count);
  return count;
}

uint32_t Magnitude(int32_t distance) { return static_cast<uint32_t>(distance < 0 ? -distance : distance); }

}  // namespace

int32_t ReadRibbonTag() {
  TagReadState& state = g_sTagReadState;
  state.ulAttempts = 0;
  state.lNetMoved = 0;
  state.ulDistanceState = 0;
  state.lStepDistance = kFirstDistance;
  state.ulDriveMode = kModeForward;
  state.ulAttemptLimit = kAttemptLimit;
  int32_t answer = 1;
  while (answer == 1) answer = TagReadAttempt(kSeqAbortDefault);
  int32_t result = -1;
  if (answer == 0) {
    g_cErrorStatus.ClearGroup(kErrorNoRibbonGroup);
    g_pRftagMng->updateTag(0);
    result = 0;
  }
  // After -2 the ribbon could not be moved, so no rewind is tried. Otherwise a failed restore
  // turns even a good read into -1.
  if (answer != -2 && RestoreRibbonAfterTagRead(kSeqAbortDefault) != 0) result = -1;
  return result;
}

int32_t ReadStalledRibbonTag() {
  // 12 * 77 = 924 counts is the furthest the attempts can move forward, so that much is wound back
  // first.
  const uint32_t reach = kAttemptLimit * kFirstDistance;
  if (SeqRibbonDriveLength(kModeBackward, kRibbonRewind, reach, kSeqAbortDefault, 1, 0) != 0) return -1;
  return ReadRibbonTag();
}

int32_t TagReadAttempt(uint32_t mask) {
  TagReadState& state = g_sTagReadState;
  const int32_t read = TryReadTag();
  if (read == 0 || read == -1) return read;
  // The limit is checked after the read, so 12 moves allow 13 reads before the error is raised.
  if (state.ulAttempts >= state.ulAttemptLimit) {
    g_cErrorStatus.Raise(kErrorNoTag, 0, 0);
    return -1;
  }
  const int32_t moved = MoveRibbonForTag(mask);
  ++state.ulAttempts;
  return moved != 0 ? -2 : 1;
}

int32_t TryReadTag() {
  TagReadState& state = g_sTagReadState;
  CRftagMng* mng = g_pRftagMng;
  int32_t result = 1;
  uint8_t uid[8] = {};
  if (mng->rfReadUid(uid) != 0) {
    // Without an answer the cycle starts afresh and the search goes on forward.
    state.ulDistanceState = 0;
    state.lStepDistance = kFirstDistance;
  } else {
    // Only the last attempts report their failures.
    if (state.ulAttempts + 1 < state.ulAttemptLimit) mng->disableErrorReport();
    if (RetryRfTagRead() == 0) {
      result = 0;
    } else if (RibbonLoadErrorSet()) {
      // The read's own verdict. Other errors may stand already: a stalled
      // ribbon's tag is read with its rewind error set.
      result = -1;
    } else {
      state.lStepDistance = kCycle[state.ulDistanceState];
      state.ulDistanceState = (state.ulDistanceState + 1) % 3;
    }
  }
  // Reporting may have been muted above, so it is restored on each outcome.
  mng->enableErrorReport();
  return result;
}

void SetupTagMove() {
  TagReadState& state = g_sTagReadState;
  g_RibEncSrc.Clear();
  g_RibEncSrc.Start();
  state.ulDriveMode = state.lStepDistance >= 0 ? kModeForward : kModeBackward;
  g_cRibbonDrive.SetTargetFromEncoder(Magnitude(state.lStepDistance));
}

int32_t MoveRibbonForTag(uint32_t mask) {
  TagReadState& state = g_sTagReadState;
  uint32_t stall_code = 0;
  uint32_t start = 0;
  return RunSteps(100, kSeqStepEnd, mask, SeqStopRibbonDrive, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        SetupTagMove();
        // The first move may find the ribbon not threaded: no error of its own.
        stall_code = state.ulAttempts != 0 ? kErrorMoveStall : 0;
        start = EncoderCount();
        uint32_t direction = 0;
        m.SetResult(g_cRibbonDrive.GetDrivenRoll(state.ulDriveMode, &direction));
        if (m.Result() == 0) m.SetResult(g_cRibbonDrive.Start(state.ulDriveMode, direction));
        m.Next(200);
        break;
      }
      case 200: {
        uint32_t reached = 0;
        if (g_cRibbonDrive.PollTarget(1, &reached, stall_code) != 0) m.SetResult(-1);
        m.Next(reached != 0 ? 300 : 200);
        break;
      }
      case 300: {
        SeqStopRibbonDrive();
        m.SetResult(SeqWaitMs(kMovePauseMs, mask));
        // Read after the stop and the pause, so the run-out is included. The sign comes from the
        // requested step.
        const int32_t moved = static_cast<int32_t>(EncoderCount() - start);
        state.lNetMoved += state.lStepDistance >= 0 ? moved : -moved;
        m.Next(kSeqStepEnd);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

int32_t RestoreRibbonAfterTagRead(uint32_t mask) {
  const TagReadState& state = g_sTagReadState;
  // Nothing is rewound when the last step chosen was backward or there is no forward gain. Two
  // forward moves of 77 give a rewind of about 154.
  if (state.lStepDistance <= 0 || state.lNetMoved <= 0) return 0;
  if (SeqRibbonDriveLength(kModeBackward, kRibbonRewind, static_cast<uint32_t>(state.lNetMoved), mask, 1, 0) != 0) {
    return -1;
  }
  return SeqWaitMs(kRestorePauseMs, mask) != 0 ? -1 : 0;
}

/*
 * Decides how a sequence goes from step to step and what cuts it short, and supplies a timed wait
 * and a ramp loader that run on CSeqMachine. The abort mask passed down by the caller selects
 * which conditions SeqCheckAbort tests, so one sequence can run under stricter or looser rules.
 */
#include "firmware/sequence/step_machine.h"

#include "firmware/app/cond_monitor.h"
#include "firmware/app/tasks.h"
#include "firmware/core/error_status.h"
#include "firmware/core/table_data.h"
#include "firmware/core/time_base.h"
#include "firmware/mechanism/ramp_table.h"
#include "firmware/sequence/print_sequences.h"

void SeqNextStep(int32_t* result, uint32_t* step, uint32_t* previous, uint32_t next, uint32_t error_step,
                 uint32_t mask) {
  // The abort check runs only after a good step, so an earlier failure code is kept. With step
  // 100, next 110 and error step 900, success gives 110 and previous 100; a step result of -1
  // gives 900 and leaves previous alone.
  if (*result == 0) {
    *result = SeqCheckAbort(mask);
    if (*step != error_step) *previous = *step;
  }
  // From the error step onwards a failure no longer redirects, otherwise the closing steps would
  // return to the error step forever.
  if (*step < error_step) {
    *step = *result != 0 ? error_step : next;
  } else {
    *step = next;
  }
}

int32_t SeqCheckAbort(uint32_t mask) {
#if !MODEL_5310
  // Must come before the pump: a result of 1 drops the pump bit, for this call only.
  if (mask & kSeqAbortSlitter) {
    const int32_t slitters = CheckSlitters();
    if (slitters < 0) return -1;
    if (slitters == 1) mask &= ~kSeqAbortHostPump;  // no host request while the blades move
  }
#endif
  if (mask & kSeqAbortHostPump) g_cCondMonitor.PumpHostChannel();
  if (mask & kSeqAbortFrontLock) {
    if (g_cCondMonitor.SampleLockSwitches() != kLocksBothClosed) {
      g_cErrorStatus.Raise(kErrorFrontLockInSequence, 0, 0);
      g_cCondMonitor.MarkCoverOpenedInSequence();
      return -1;
    }
    const int32_t fpga = g_cCondMonitor.CheckFpgaStatus();
    if (fpga != 0) return fpga;
  }
  if (mask & kSeqAbortFpga) {
    const int32_t fpga = g_cCondMonitor.CheckFpgaStatus();
    if (fpga != 0) return fpga;
  }
  if (mask & kSeqAbortPaperEnd) {
    const int32_t paper = g_cCondMonitor.CheckPaperEnd();
    if (paper != 0) return paper;
  }
  // Tested whatever the mask holds, so even a mask of 0 ends on a quit.
  return g_ulQuitMainLoop != 0 ? -1 : 0;
}

int32_t SeqWaitMs(uint32_t ms, uint32_t mask) {
  uint32_t start = 0;
  // In microseconds: 50 ms become 50000. The product fits 32 bits up to 4294967 ms.
  const uint32_t limit = ms * 1000;
  CSeqMachine m(0, kSeqStepEnd, mask);
  while (m.Running()) {
    switch (m.Step()) {
      case 0:
        start = g_cUsTimeBase.GetTickUs();
        m.Next(10);
        break;
      case 10: m.Next(g_cUsTimeBase.GetTickUs() - start > limit ? kSeqStepEnd : 10); break;
      case kSeqStepEnd: m.Finish(); break;
      default: m.UnknownStep(); break;
    }
    m.Transition();
  }
  return m.Result();
}

int32_t SeqLoadRampPair(uint32_t set, CRampTable* up, CRampTable* down, uint32_t mask) {
  constexpr uint32_t kWords = 5;
  uint32_t words[kWords] = {};
  CSeqMachine m(100, kSeqStepEnd, mask);
  while (m.Running()) {
    switch (m.Step()) {
      case 100:
        for (uint32_t word = 0; word < kWords; ++word) {
          if (GetTableWord(set, word, &words[word]) != 0) m.SetResult(-1);
        }
        m.Next(110);
        break;
      case 110:
        // Word 0 goes to both ramps; words 1 and 3 belong to the up ramp, 2 and 4 to the down
        // ramp.
        m.SetResult(up->SetSpeeds(words[1], words[0], words[3]));
        m.Next(120);
        break;
      case 120:
        down->SetSpeeds(words[2], words[0], words[4]);
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepEnd: m.Finish(); break;
      default: m.UnknownStep(); break;
    }
    m.Transition();
  }
  return m.Result();
}

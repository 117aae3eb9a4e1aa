/*
 * Holds the transition rule that drives every step machine, and two small machines built on it: a
 * wait and a ramp loader.
 */
#include "firmware/mechanism/step_machine.h"

#include "firmware/core/table_data.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/time_base.h"

void SeqNextStep(int32_t* result, uint32_t* step, uint32_t* previous, uint32_t next, uint32_t error_step,
                 uint32_t mask) {
  if (*result == 0) {
    *result = SeqCheckAbort(mask);
    // Not updated once an error is recorded, so the step before the failure can still be told.
    if (*step != error_step) *previous = *step;
  }
  if (*step < error_step) {
    *step = *result != 0 ? error_step : next;
  } else {
    *step = next;
  }
}

int32_t SeqWaitMs(uint32_t ms, uint32_t mask) {
  uint32_t start = 0;
  // Wraps for waits above 4294967 ms.
  const uint32_t limit = ms * 1000;
  return RunSteps(0, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 0:
        start = g_cUsTimeBase.GetTickUs();
        m.Next(10);
        break;
      // Unsigned subtraction stays right when the tick counter wraps during the wait.
      case 10: m.Next(g_cUsTimeBase.GetTickUs() - start > limit ? kSeqStepEnd : 10); break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqLoadRampPair(uint32_t set, CRampTable* up, CRampTable* down, uint32_t mask) {
  constexpr uint32_t kWords = 5;
  uint32_t words[kWords] = {};
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        // All five words are read before a ramp is touched; a failed read makes the transition
        // skip to the end step.
        for (uint32_t word = 0; word < kWords; ++word) {
          if (GetTableWord(set, word, &words[word]) != 0) m.SetResult(-1);
        }
        m.Next(110);
        break;
      case 110:
        m.SetResult(up->SetSpeeds(words[1], words[0], words[3]));
        m.Next(120);
        break;
      case 120:
        down->SetSpeeds(words[2], words[0], words[4]);
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// The step machines that every mechanical job is written as: a loop over
// decimal step numbers in which each step starts or polls one piece of work
// and names the step that follows, with the abort checks that run at every
// transition; the frame that runs them, and the small machines many others
// use.
#pragma once

#include <cstdint>
#include <type_traits>

#include "firmware/base/model.h"
#include "firmware/core/abort_check.h"

class CRampTable;

// Reserved steps.
constexpr uint32_t kSeqStepCleanup = 9000;
constexpr uint32_t kSeqStepExit = 9900;
constexpr uint32_t kSeqStepEnd = 9990;

// Abort-mask bits, checked in the order slitter, host pump, front lock,
// FPGA status, paper end.
constexpr uint32_t kSeqAbortHostPump = 1;
constexpr uint32_t kSeqAbortFrontLock = 2;  // the FPGA status check follows
constexpr uint32_t kSeqAbortPaperEnd = 4;
constexpr uint32_t kSeqAbortSlitter = 8;  // models with a slitter
constexpr uint32_t kSeqAbortFpga = 32;
// What most actions pass.
constexpr uint32_t kSeqAbortDefault = kSeqAbortHostPump | kSeqAbortFrontLock;

// The front lock opened while a sequence ran.
constexpr uint32_t kErrorFrontLockInSequence = kModel.ulErrorCover + 1;

// The transition after a step: while no error is recorded the abort checks
// run and the step is remembered as the previous one; a step below the
// error step goes to the error step once a result is recorded, else to
// `next`; the error step and those above it always go to `next`.
void SeqNextStep(int32_t* result, uint32_t* step, uint32_t* previous, uint32_t next, uint32_t error_step,
                 uint32_t mask);
// Spins on the microsecond time base until more than `ms` have passed: 0,
// or the abort value.
int32_t SeqWaitMs(uint32_t ms, uint32_t mask);

// Loads a print-feed ramp pair from words 0-4 of table-data parameter set
// `set`: the up table gets (word 1, word 0, word 3), the down table (word 2,
// word 0, word 4) as (slow line period, fast line period, time). 0, -1 when
// a word cannot be read (no ramp changes), or the abort value.
int32_t SeqLoadRampPair(uint32_t set, CRampTable* up, CRampTable* down, uint32_t mask);

// The locals of one running step machine; RunSteps runs it.
class CSeqMachine {
 public:
  CSeqMachine(uint32_t first_step, uint32_t error_step, uint32_t mask)
      : m_lResult(0),
        m_ulDone(0),
        m_ulStep(first_step),
        m_ulNext(first_step),
        m_ulPrevious(0),
        m_ulErrorStep(error_step),
        m_ulMask(mask) {}

  bool Running() const { return m_ulDone == 0; }
  uint32_t Step() const { return m_ulStep; }
  int32_t Result() const { return m_lResult; }
  // A step's value becomes the result (0 keeps all well).
  void SetResult(int32_t result) { m_lResult = result; }
  // The step that follows; a step that names none repeats the last choice.
  void Next(uint32_t step) { m_ulNext = step; }
  // The end step.
  void Finish() { m_ulDone = 1; }
  void UnknownStep() { m_lResult = -1; }
  uint32_t Mask() const { return m_ulMask; }
  // From here on the transitions check these bits (a machine that stops
  // serving the host channel part-way).
  void SetMask(uint32_t mask) { m_ulMask = mask; }
  void Transition() { SeqNextStep(&m_lResult, &m_ulStep, &m_ulPrevious, m_ulNext, m_ulErrorStep, m_ulMask); }

 private:
  int32_t m_lResult;
  uint32_t m_ulDone;
  uint32_t m_ulStep;
  uint32_t m_ulNext;
  uint32_t m_ulPrevious;
  uint32_t m_ulErrorStep;
  uint32_t m_ulMask;
};

// The frame every step machine runs in. From `first_step` on, `steps(m)`
// does the work of one step and names the next, and the transition with its
// abort checks follows every step. At kSeqStepEnd `at_end` runs (the
// machine's clean-up, given the machine when it takes it) and the machine
// finishes; a machine that ends at another step calls m.Finish() there.
// Returns the machine's result. A machine reads:
//   return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
//     switch (m.Step()) {
//       case 100: ...; m.Next(200); break;
//       ...
//       default: m.UnknownStep(); break;
//     }
//   });
template <class AtEnd, class Steps>
int32_t RunSteps(uint32_t first_step, uint32_t error_step, uint32_t mask, AtEnd at_end, Steps steps) {
  CSeqMachine m(first_step, error_step, mask);
  while (m.Running()) {
    if (m.Step() == kSeqStepEnd) {
      if constexpr (std::is_invocable_v<AtEnd&, CSeqMachine&>) {
        at_end(m);
      } else {
        at_end();
      }
      m.Finish();
    } else {
      steps(m);
    }
    m.Transition();
  }
  return m.Result();
}

template <class Steps>
int32_t RunSteps(uint32_t first_step, uint32_t error_step, uint32_t mask, Steps steps) {
  return RunSteps(
      first_step, error_step, mask, [] {}, steps);
}

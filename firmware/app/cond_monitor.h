// The machine-condition monitor. Here: the host-channel pump through which
// the main loop, long sequences and panel waits keep answering the host,
// the state-evaluation request, the fan override, the cover-opened mark and
// the choice of the ready state.
#pragma once

#include <cstdint>

class CEventMng;

class CCondMonitor {
 public:
  CCondMonitor();
  int32_t PumpHostChannel();
  int32_t RequestStateEvaluation();
  int32_t SetFanOverride(uint32_t value);
  int32_t IsCoverOpenedInSequence(uint32_t* opened);
  // The ready state without an active error: ready within a job or idle,
  // pre-ready while set-up actions wait, remove-paper while an eject waits.
  CEventMng* ChooseReadyState();

 private:
  uint32_t m_ulEvaluate;
  uint32_t m_ulCoverOpenedInSequence;
  uint32_t m_ulFanOverride;
};

extern CCondMonitor& g_cCondMonitor;

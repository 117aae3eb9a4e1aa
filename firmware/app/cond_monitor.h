// The machine-condition monitor. Here: the host-channel pump through which
// the main loop, long sequences and panel waits keep answering the host,
// the checks that the sequences' abort test runs (front locks, FPGA status,
// paper end), the state-evaluation request, the fan override, the
// cover-opened mark and the choice of the ready state.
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
  int32_t MarkCoverOpenedInSequence();

  // Lock readings: bit 0 the right lock closed, bit 1 the left one (3 both
  // closed); 15 while no reading has been accepted.
  uint32_t ReadLockSwitches();
  // At most every 100 ms one reading; a reading is accepted after four
  // equal ones in a row. Returns the accepted reading.
  uint32_t SampleLockSwitches();
  // Start-up: samples until a reading is accepted and returns it; both
  // locks closed clear the cover-opened mark.
  uint32_t WaitLocksSettled();
  // FPGA status bit 3 raises 0x1300: -1, else 0.
  int32_t CheckFpgaStatus();
  // No paper at "PaperEnd" twice in a row requests the eject: -1, else 0
  // (or the sensor's failure).
  int32_t CheckPaperEnd();
  // The ready state without an active error: ready within a job or idle,
  // pre-ready while set-up actions wait, remove-paper while an eject waits.
  CEventMng* ChooseReadyState();

 private:
  uint32_t m_ulEvaluate;
  uint32_t m_ulLockSample;
  uint32_t m_ulLockState;
  uint32_t m_ulLockSampleTick;
  uint32_t m_ulLockEqualCount;
  uint32_t m_ulCoverOpenedInSequence;
  uint32_t m_ulFanOverride;
};

extern CCondMonitor& g_cCondMonitor;

constexpr uint32_t kLocksBothClosed = 3;
constexpr uint32_t kLocksNotSettled = 15;
// The level a front-lock sensor reads while its lock is closed (start-up
// sets it).
extern uint32_t g_ulLockClosedLevel;

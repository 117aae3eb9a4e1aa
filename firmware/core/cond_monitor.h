// The machine-condition monitor: between actions it watches the front
// locks, the paper sensors, the head temperature, the FPGA status, the panel
// keys and the received pages, turns what it sees into errors and action
// requests, and once a main-loop pass chooses the printer state. It also
// owns the host-channel pump through which the main loop, long sequences and
// panel waits keep answering the host. Declared here for the sequences,
// menus and host jobs that ask it; its object and services are here
// (cond_monitor.cpp), its checks the application's (firmware/app/cond_monitor.cpp).
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

class CEventMng;

class CCondMonitor {
 public:
  CCondMonitor();

  // ---- the main loop's checks, in its order ----
  void CheckCoverLocks();
  void CheckPaper();
  void IdleRewindTick();
  int32_t PumpHostChannel();
  int32_t CheckPrintData();
  int32_t CheckKeys();
  // The thermistor read's failure, else 0.
  int32_t ControlHeadFans();
  int32_t CheckThermistors();
  // FPGA status bit 3 raises 0x1300: -1, else 0.
  int32_t CheckFpgaStatus();
  // Chooses the printer state from the first active error group.
  int32_t EvaluateState();

  // ---- services ----
  int32_t RequestStateEvaluation();
  // Keys are ignored for the next second.
  int32_t SuppressKeysBriefly();
  int32_t SetFanOverride(uint32_t value);
  int32_t IsCoverOpenedInSequence(uint32_t* opened);
  int32_t MarkCoverOpenedInSequence();
  // Paper the slit sequence left at the slitter exit (never set without a
  // slitter).
  void SetPaperAtSlitterExit() { m_ucPaperAtSlitterExit = 1; }
  void ClearPaperAtSlitterExit() { m_ucPaperAtSlitterExit = 0; }
  uint8_t IsPaperAtSlitterExit() const { return m_ucPaperAtSlitterExit; }

  // Lock readings: bit 0 the right lock closed, bit 1 the left one (3 both
  // closed); 15 while no reading has been accepted.
  uint32_t ReadLockSwitches();
  // At most every 100 ms one reading; a reading is accepted after four
  // equal ones in a row. Returns the accepted reading.
  uint32_t SampleLockSwitches();
  // Start-up: samples until a reading is accepted and returns it; both
  // locks closed clear the cover-opened mark.
  uint32_t WaitLocksSettled();
  // No paper at "PaperEnd" twice in a row requests the eject: -1, else 0
  // (or the sensor's failure).
  int32_t CheckPaperEnd();
  // The ready state without an active error: ready within a job or idle,
  // pre-ready while set-up actions wait, remove-paper while an eject waits.
  CEventMng* ChooseReadyState();

 private:
  // Paper sensor levels: bit 0 "PaperEnd", bit 1 "PrintPosi", bit 2
  // "SlitterIn", bit 3 "SlitterOut".
  void CheckPaperSet(uint32_t seen);
  void CheckNewPaper(uint32_t seen);
  void CheckPaperRemoved(uint32_t seen);
  void CheckLeftoverPaper(uint32_t seen);
  void CheckCoverClosing();

  uint32_t m_ulEvaluate;
  uint32_t m_ulLastFirstGroup;
  uint32_t m_ulKeySuppress;
  uint32_t m_ulKeySuppressStart;
  uint32_t m_ulBothClosedSince;
  uint32_t m_ulLeftOnlySince;
  uint32_t m_ulRightOnlySince;
  uint32_t m_ulLockSample;
  uint32_t m_ulLockState;
  uint32_t m_ulLockSampleTick;
  uint32_t m_ulLockEqualCount;
  uint32_t m_ulCoverOpenedInSequence;
  uint32_t m_ulFanOverride;
  uint32_t m_ulLoadDelay;
  uint32_t m_ulLoadState;
  uint32_t m_ulLoadStart;
  uint32_t m_ulClearDelay;
  uint32_t m_ulClearStart;
  uint32_t m_ulClearState;
  uint8_t m_ucPaperAtSlitterExit;
};

extern CCondMonitor& g_cCondMonitor;

constexpr uint32_t kLocksBothClosed = 3;
constexpr uint32_t kLocksNotSettled = 15;
// The level a front-lock sensor reads while its lock is closed (start-up
// sets it).
extern uint32_t g_ulLockClosedLevel;

// The error group of an open cover.
constexpr uint32_t kErrorCoverOpen = kModel5310 ? 0x8300 : 0x8F00;

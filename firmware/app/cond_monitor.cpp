/*
 * Turns readings of locks, paper sensors, thermistors, keys and the FPGA into raised or cleared
 * errors and requested actions, from which the current event state is chosen. The checks leave
 * g_pCurrentState alone; EvaluateState sets it from the first error group or, without one, from
 * the pending actions, so it has to run after them. Delays are spread over passes of the main loop
 * by means of start ticks and small state counters, so the checks must be called again and again.
 * The paper checks also share a mode kept in a setting, which decides which of them runs.
 */
#include "firmware/core/cond_monitor.h"

#include "firmware/core/error_status.h"
#include "firmware/core/event_states.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_data_mng.h"
#include "firmware/core/state_led.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/time_base.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/model5310/paper_sensors.h"
#include "firmware/model5360/paper_resetup.h"
#include "firmware/model5360/slit_waste.h"
#include "firmware/model5360/slitter.h"
#include "firmware/sequence/ribbon_initial.h"
#include "firmware/sequence/standby_rewind.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kFpgaStatus = 0x64000004;
constexpr uint16_t kFpgaFault = 1u << 3;
constexpr uint32_t kErrorFpgaStatus = 0x1300;
constexpr uint32_t kLocksRightOnly = 1;
constexpr uint32_t kLocksLeftOnly = 2;
constexpr uint32_t kCoverSettleMs = 2000;  // more than this on one reading
constexpr uint32_t kKeySuppressMs = 1000;
// Stands for "no error" in EvaluateState, so that the last error going away also counts as a
// change of group.
constexpr uint32_t kNoGroup = 0xFFFFFFFF;

// Errors.
constexpr uint32_t kErrorCoverCloseRight = 0x8000;  // the right lock alone closed
constexpr uint32_t kErrorCoverCloseLeft = 0x8001;
constexpr uint32_t kErrorNoPaperGroup = 0x8200;
constexpr uint32_t kErrorPaperOutGroup = 0x8220;
constexpr uint32_t kErrorPaperOut = 0x8220;
constexpr uint32_t kErrorPaperNotReady = 0x8221;
// With the slitter.
constexpr uint32_t kErrorPaperOverInsert = 0x8300;
constexpr uint32_t kErrorLeftoverPaper = 0x7000;  // + (mask - 1) x 0x20
constexpr uint32_t kErrorSlitExitJamA = 0x5B60;
constexpr uint32_t kErrorSlitExitJamB = 0x5B80;
constexpr uint32_t kErrorHeadThermOpen = 0x4000;
constexpr uint32_t kErrorHeadThermShort = 0x4020;
constexpr uint32_t kErrorEnvThermOpen = 0x4040;
constexpr uint32_t kErrorEnvThermShort = 0x4060;

// Thermistor readings (8 bits; they fall as the temperature rises).
constexpr uint32_t kThermistorTop = 227;
constexpr uint32_t kThermistorBottom = 36;
// Between 83 and 93 the fans keep their present state, so a reading that wavers around one limit
// does not switch them on and off.
constexpr uint32_t kHeadWarm = 83;  // below: fans on
constexpr uint32_t kHeadCool = 93;  // above: fans off

// Paper sensors as bits of a mask.
constexpr uint32_t kSeenPaperEnd = 1u << 0;
constexpr uint32_t kSeenPrintPosi = 1u << 1;
constexpr uint32_t kSeenSlitterIn = 1u << 2;
constexpr uint32_t kSeenSlitterOut = 1u << 3;
constexpr uint32_t kSeenAll = kSeenPaperEnd | kSeenPrintPosi | (kHasSlitter ? kSeenSlitterIn | kSeenSlitterOut : 0);
// With the slitter this is 7 against 15 for kSeenAll, so ready paper must leave "SlitterOut"
// clear. Without it both masks are 3.
constexpr uint32_t kPaperReady = kSeenPaperEnd | kSeenPrintPosi | (kHasSlitter ? kSeenSlitterIn : 0);

// Paper-path modes ("Rollback Flag   ").
constexpr int32_t kPaperSet = 0;
constexpr int32_t kPaperCheckLeftover = 1;
constexpr int32_t kPaperNotLoaded = 2;

// State-LED keys the paper-set check switches between.
constexpr int32_t kLedCoverOpen = kClassCoverOpen;
constexpr int32_t kLedPaper = kClassPaper;
constexpr int32_t kLedDefaultRow = -1;

bool GroupActive(uint32_t code) {
  uint32_t set = 0;
  g_cErrorStatus.IsGroupSet(code, &set);
  return set != 0;
}

int32_t PaperPathMode() {
  int32_t mode = 0;
  SettingByNumber(kSettingRollbackFlag)->Get(&mode);
  return mode;
}

void SetPaperPathMode(int32_t mode) { SettingByNumber(kSettingRollbackFlag)->Set(mode); }

// Only a level of exactly 1 sets the bit; a level left at its initial 0 counts as no paper.
uint32_t Seen(CAdSensor& sensor, uint32_t bit) {
  uint32_t level = 0;
  sensor.GetLevel(&level);
  return level == 1 ? bit : 0;
}

void SwitchHeadFans(bool on) {
  for (CFanCnt* fan : {&g_HeadFan1, &g_HeadFan2, &g_IntakeFan}) {
    if (on) {
      fan->On();
    } else {
      fan->Off();
    }
  }
}

// Preheating stops before the error is raised, since its temperature reading can no longer be
// relied on.
void ThermistorFault(uint32_t code) {
  g_cPreheat.Stop();
  g_cErrorStatus.Raise(code, 0, 0);
}

}  // namespace

// The lock state starts as not settled, which CheckCoverLocks would take for an open cover.
// Start-up therefore calls WaitLocksSettled before the main loop.
CCondMonitor::CCondMonitor()
    : m_ulEvaluate(0),
      m_ulLastFirstGroup(0),
      m_ulKeySuppress(0),
      m_ulKeySuppressStart(0),
      m_ulBothClosedSince(0),
      m_ulLeftOnlySince(0),
      m_ulRightOnlySince(0),
      m_ulLockSample(kLocksNotSettled),
      m_ulLockState(kLocksNotSettled),
      m_ulLockSampleTick(0),
      m_ulLockEqualCount(0),
      m_ulCoverOpenedInSequence(1),
      m_ulFanOverride(0),
      m_ulLoadDelay(1000),
      m_ulLoadState(0),
      m_ulLoadStart(0),
      m_ulClearDelay(3000),
      m_ulClearStart(0),
      m_ulClearState(0),
      m_ucPaperAtSlitterExit(0) {}

// ---- services ----

int32_t PumpHostChannel() { return g_cCondMonitor.PumpHostChannel(); }

int32_t CCondMonitor::PumpHostChannel() {
  QueueUsbStatusNotice();
  PollHostChannel();
  return RunHostRequest();
}

// ---- front locks and the cover ----

void CCondMonitor::CheckCoverLocks() {
  SampleLockSwitches();
  // The cover-open error itself is the memory of the open cover: while it is active only the
  // closing is followed, and the code below runs only without it.
  if (GroupActive(kErrorCoverOpen)) {
    if (kHasSlitter && m_ucPaperAtSlitterExit) {
      // Paper left at the exit may have been moved while the cover was open.
      m_ucPaperAtSlitterExit = 0;
      SetPaperPathMode(kPaperCheckLeftover);
    }
    CheckCoverClosing();
    return;
  }
  // A reading other than both closed opens the cover, even a single open lock. The one-sided close
  // error is then cleared, because CheckCoverClosing judges the locks afresh.
  if (m_ulLockState == kLocksBothClosed) return;
  g_cErrorStatus.Raise(kErrorCoverOpen, 0, 0);
  g_cErrorStatus.ClearGroup(kErrorCoverCloseRight);
  // A ribbon may be changed while the cover is open.
  g_cRftagMng.clearIfRead();
}

// Times how long the locks stay in one accepted state. Each branch restarts the ticks of the other
// states and leaves its own alone, so a change of state makes the wait begin again: 1500 ms with
// both closed, then one right-only pass, and both closed needs more than 2000 ms anew.
void CCondMonitor::CheckCoverClosing() {
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  switch (m_ulLockState) {
    case kLocksBothClosed:
      m_ulLeftOnlySince = now;
      m_ulRightOnlySince = now;
      if (g_cMsTimeBase.ElapsedMs(m_ulBothClosedSince, now) > kCoverSettleMs) {
        // Clearing this group ends the closing phase, as CheckCoverLocks comes here only while it
        // is set.
        g_cErrorStatus.ClearGroup(kErrorCoverOpen);
        g_cErrorStatus.ClearGroup(kErrorCoverCloseRight);
        g_cErrorStatus.ClearRibbonErrors();
        if constexpr (kHasSlitter) g_cSlitWaste.ClearErrors();
        m_ulCoverOpenedInSequence = 0;
        g_ulRibbonReady = 0;  // the ribbon may have been changed
        // The machine has to be set up again after an opening. Of these requests, all but the
        // colour sensor calibration hold ChooseReadyState at pre-ready while they are pending.
        for (uint32_t id :
             {kActionColorSensorCalib, kActionMechaInitialize, kActionRibbonInitial, kActionPaperReload}) {
          CEventMng::RequestAction(id);
        }
      }
      break;
    case kLocksRightOnly:
      m_ulBothClosedSince = now;
      m_ulLeftOnlySince = now;
      if (g_cMsTimeBase.ElapsedMs(m_ulRightOnlySince, now) > kCoverSettleMs) {
        g_cErrorStatus.Raise(kErrorCoverCloseRight, 0, 0);
      }
      break;
    case kLocksLeftOnly:
      m_ulBothClosedSince = now;
      m_ulRightOnlySince = now;
      if (g_cMsTimeBase.ElapsedMs(m_ulLeftOnlySince, now) > kCoverSettleMs) {
        g_cErrorStatus.Raise(kErrorCoverCloseLeft, 0, 0);
      }
      break;
    // Neither lock closed, or no reading accepted yet: all three waits start over and the
    // one-sided error goes, since the cover is simply open again.
    default:
      m_ulBothClosedSince = now;
      m_ulLeftOnlySince = now;
      m_ulRightOnlySince = now;
      g_cErrorStatus.ClearGroup(kErrorCoverCloseRight);
      break;
  }
}

// ---- paper ----

void CCondMonitor::CheckPaper() {
  // The sensors' LED is dark in power save: they would read no paper.
  if (IsPowerSaveActive()) return;
  uint32_t seen = Seen(g_AdPaperEnd, kSeenPaperEnd) | Seen(g_AdPrintPosi, kSeenPrintPosi);
  if constexpr (kHasSlitter) seen |= Seen(g_AdSlitterIn, kSeenSlitterIn) | Seen(g_AdSlitterOut, kSeenSlitterOut);
  switch (PaperPathMode()) {
    case kPaperSet:
      CheckPaperSet(seen);
      if constexpr (kHasSlitter) {
        // The paper left at the exit has been taken away. The mark is dropped first, so the set-up
        // sequence runs once for each time the mark was set.
        if (m_ucPaperAtSlitterExit && (seen & kSeenSlitterOut) == 0) {
          m_ucPaperAtSlitterExit = 0;
          g_cErrorStatus.ClearGroup(kErrorSlitExitJamA);
          g_cErrorStatus.ClearGroup(kErrorSlitExitJamB);
          SeqPaperResetup();
        }
      }
      break;
    case kPaperCheckLeftover:
      if constexpr (kHasSlitter) {
        // Away from home the left blade stands over "SlitterOut".
        if (g_cSlitterL.ReadHomeSensor() != 1 && seen == kSeenSlitterOut) seen = 0;
        CheckLeftoverPaper(seen);
      } else {
        CheckPaperSensorsMode1(this, seen & kSeenPaperEnd ? 1 : 0, seen & kSeenPrintPosi ? 1 : 0);
      }
      break;
    case kPaperNotLoaded:
      if constexpr (kHasSlitter) {
        // Here the exit bit is dropped whatever else is seen, so with the blade away from home a
        // mask of 15 becomes 7 and counts as ready, not as inserted too far.
        if (g_cSlitterL.ReadHomeSensor() != 1) seen &= ~kSeenSlitterOut;
      }
      CheckNewPaper(seen);
      break;
    default: CheckPaperRemoved(seen); break;
  }
}

void CCondMonitor::CheckPaperSet(uint32_t seen) {
  // With the cover closed, a clear paper end does not change the mode here; CheckPaperEnd handles
  // it by requesting an eject.
  if (!GroupActive(kErrorCoverOpen)) return;
  if ((seen & kSeenPaperEnd) == 0) {
    g_cErrorStatus.Raise(kErrorPaperOut, 0, 0);
    SetPaperPathMode(kPaperNotLoaded);
    return;
  }
  const bool at_print_position = (seen & kSeenPrintPosi) != 0;
  // While the cover is open the LED tells whether paper reaches the print position. It is switched
  // only from the other one of the two keys, so a different display is left as it is.
  if (!at_print_position && g_cStateLed.GetStateKey() == kLedCoverOpen) g_cStateLed.ShowStateLed(kLedPaper);
  if (at_print_position && g_cStateLed.GetStateKey() == kLedPaper) g_cStateLed.ShowStateLed(kLedCoverOpen);
}

// Inline: built only where the slitter's paper check calls it; never
// inlined, so it keeps its name there.
[[gnu::noinline]] inline void CCondMonitor::CheckLeftoverPaper(uint32_t seen) {
  if (seen != 0) {
    // Each combination of sensors has its own code: "PaperEnd" and "SlitterOut" give mask 9, so
    // 0x7000 + 8 x 0x20 = 0x7100. Mask 0 must not get here, as the subtraction would wrap.
    g_cErrorStatus.Raise(kErrorLeftoverPaper + (seen - 1) * 0x20, 0, 0);
    return;
  }
  SetPaperPathMode(kPaperNotLoaded);
  g_cErrorStatus.ClearPaperJamErrors();
}

// Asks for a paper load once the ready pattern has held for m_ulLoadDelay, 1000 ms from the
// constructor. State 0 takes the start tick, 1 waits and 2 requests, each on a pass of its own.
// State 2 stays while the pattern holds, so the request is repeated on later passes.
void CCondMonitor::CheckNewPaper(uint32_t seen) {
  g_cErrorStatus.ClearGroup(kErrorNoPaperGroup);
  if ((seen & kSeenAll) == kPaperReady) {
    if (m_ulLoadState == 0) {
      m_ulLoadStart = g_cMsTimeBase.GetTickMs();
      m_ulLoadState = 1;
    } else if (m_ulLoadState == 1) {
      if (g_cMsTimeBase.ElapsedMs(m_ulLoadStart, g_cMsTimeBase.GetTickMs()) >= m_ulLoadDelay) m_ulLoadState = 2;
    } else {
      m_ulLoadStart = 0;
      CEventMng::RequestAction(kActionPaperLoad);
      // The load takes the place of the ribbon and reload requests that closing the cover leaves
      // pending.
      CEventMng::ClearAction(kActionRibbonInitial);
      CEventMng::ClearAction(kActionPaperReload);
      g_cErrorStatus.ClearGroup(kErrorPaperOutGroup);
      if (kHasSlitter) g_cErrorStatus.ClearGroup(kErrorPaperOverInsert);
    }
    return;
  }
  // A single pass with another pattern restarts the delay, so paper still being pushed in does not
  // start a load.
  m_ulLoadState = 0;
  m_ulLoadStart = 0;
  if (!kHasSlitter) {
    g_cErrorStatus.Raise(kErrorPaperNotReady, 0, 0);
  } else if (seen == kSeenAll) {
    g_cErrorStatus.Raise(kErrorPaperOverInsert, 0, 0);
    g_cErrorStatus.ClearGroup(kErrorPaperOutGroup);
  } else {
    g_cErrorStatus.Raise(kErrorPaperNotReady, 0, 0);
    g_cErrorStatus.ClearGroup(kErrorPaperOverInsert);
  }
  CEventMng::ClearAction(kActionPaperLoad);
  g_cErrorStatus.ClearPaperJamErrors();
  if (GroupActive(kErrorCoverOpen) && seen == 0) g_cErrorStatus.ClearRibbonErrors();
}

// Waits for the paper path to be cleared: state 0 looks for empty sensors, 1 lets m_ulClearDelay
// pass (3000 ms from the constructor) and 2 marks the end, when the mode moves on to waiting for
// new paper.
void CCondMonitor::CheckPaperRemoved(uint32_t seen) {
  if (m_ulClearState == 1) {
    // Not restarted when paper shows again meanwhile.
    if (g_cMsTimeBase.ElapsedMs(m_ulClearStart, g_cMsTimeBase.GetTickMs()) >= m_ulClearDelay) {
      m_ulClearState = 2;
      g_cErrorStatus.ClearPaperJamErrors();
      SetPaperPathMode(kPaperNotLoaded);
      g_cErrorStatus.ClearRibbonErrors();
    }
    return;
  }
  if (seen == 0 && m_ulClearState == 0) {
    m_ulClearStart = g_cMsTimeBase.GetTickMs();
    m_ulClearState = 1;
    return;
  }
  // Paper is still seen, or state 2 remains from an earlier removal. In the latter case this pass
  // only resets, and the next one with empty sensors starts the delay.
  m_ulClearState = 0;
}

int32_t CCondMonitor::CheckPaperEnd() {
  for (int read = 0; read < 2; ++read) {
    uint32_t level = 0;
    const int32_t result = g_AdPaperEnd.GetLevel(&level);
    // A sensor failure on either read is passed on without an eject request, so -1 from the end of
    // this method stands for two valid empty readings.
    if (result != 0) return result;
    if (level != 0) return 0;
  }
  CEventMng::RequestAction(kActionPaperEject);
  return -1;
}

// ---- ribbon rewind, host channel, pages, keys ----

void CCondMonitor::IdleRewindTick() { CountStandbyRewindIdle(); }

int32_t CCondMonitor::CheckPrintData() {
  constexpr int32_t kHeadPageIncomplete = 1;
  if (g_pCurPrintDataMng->GetHeadPageState() == kHeadPageIncomplete) return 0;
  uint32_t job_open = 0;
  CEventMng::IsJobOpen(&job_open);
  // Within an open job only the host print job is requested; outside one, the print action is
  // requested as well.
  if (!job_open) CEventMng::RequestAction(kActionPrint);
  CEventMng::RequestAction(kActionHostPrintJob);
  return 0;
}

int32_t CCondMonitor::CheckKeys() {
  if (m_ulKeySuppress) {
    // The pass that ends the suppression still returns, so keys are read on the next pass at the
    // earliest.
    if (g_cMsTimeBase.ElapsedMs(m_ulKeySuppressStart, g_cMsTimeBase.GetTickMs()) > kKeySuppressMs) {
      m_ulKeySuppress = 0;
    }
    return 0;
  }
  // Handled before the key-enable setting is looked at, so leaving the menu works with the keys
  // disabled too.
  if (g_ulMenuExitReq) {
    g_ulMenuLevel = kMenuLevelNormal;
    g_ulMenuExitReq = 0;
    SuppressKeysBriefly();
    return 0;
  }
  int32_t enabled = 0;
  SettingByNumber(kSettingKeyEnable)->Get(&enabled);
  if (enabled == 0) return 0;
  uint32_t key = 0;
  if (g_cKeyMng.WaitKey(1, &key) != 1) return 0;
  if (key == kKeyMenu) CEventMng::RequestAction(kActionServiceMenu);
  if (key == kKeyAdvance) CEventMng::RequestAction(kActionPaperPrecut);
  if (key == kKeyClear) CEventMng::RequestAction(kActionPaperRollback);
  return 0;
}

// ---- head temperature and the FPGA ----

int32_t CCondMonitor::ControlHeadFans() {
  // With the override set even the tick is skipped, and the fans stay as whoever set it left them.
  if (m_ulFanOverride) return 0;
  g_HeadFan1.Tick();
  uint32_t preheat = 0;
  g_cPreheat.GetState(&preheat);
  // The fans may run only in the preheat's check state with both locks closed. The switches are
  // read directly, without waiting for the four equal samples of the accepted state.
  if (preheat != CPreheat::kStateCheck || ReadLockSwitches() != kLocksBothClosed) {
    SwitchHeadFans(false);
    return 0;
  }
  uint32_t head = 0;
  const int32_t result = g_AdFHeadTherm.Read8(&head);
  if (result != 0) return result;
  uint32_t fan = kFanOff;
  g_HeadFan1.GetState(&fan);
  // g_HeadFan1 speaks for all three fans, which are switched together. While it rests, neither the
  // fans nor power save are touched.
  if (fan == kFanResting) return 0;
  if (head < kHeadWarm) {
    power_save_mode::Exit();
    SwitchHeadFans(true);
  } else if (head > kHeadCool) {
    // The state read before switching off is used here, so power save needs fans that were still
    // running and the idle ready state.
    if (fan == kFanRunning && g_pCurrentState == &g_cEventMngReadyA) power_save_mode::Enter();
    SwitchHeadFans(false);
  }
  return 0;
}

int32_t CCondMonitor::CheckThermistors() {
  uint32_t head = 0;
  if (g_AdFHeadTherm.Read8(&head) == 0) {
    // The limits themselves are valid: 36 and 227 pass, 35 is a short and 228 an open sensor. A
    // failed read is skipped and raises nothing.
    if (head > kThermistorTop || head < kThermistorBottom) {
      ThermistorFault(head > kThermistorTop ? kErrorHeadThermOpen : kErrorHeadThermShort);
      // A head fault also switches off the output that start-up turned on; the environment faults
      // below leave it on.
      g_OutGp6_12.Off();
    }
  }
  uint32_t environment = 0;
  if (g_AdEnvTherm.Read8(&environment) == 0) {
    if (environment > kThermistorTop) ThermistorFault(kErrorEnvThermOpen);
    if (environment < kThermistorBottom) ThermistorFault(kErrorEnvThermShort);
  }
  return 0;
}

int32_t CCondMonitor::CheckFpgaStatus() {
  uint16_t status = 0;
  g_FpgaReg.Read(kFpgaStatus, &status);
  if ((status & kFpgaFault) == 0) return 0;
  g_cErrorStatus.Raise(kErrorFpgaStatus, 0, 0);
  return -1;
}

// ---- the state choice ----

CEventMng* CCondMonitor::ChooseReadyState() {
  // Later assignments win, which sets the rank: idle ready, then ready within a job, then
  // pre-ready for pending set-up, and above all of them the paper removal for a pending eject.
  CEventMng* state = &g_cEventMngReadyA;
  if (g_ulJobOpen) state = &g_cEventMngReadyB;
  for (uint32_t id : {kActionMechaInitialize, kActionRibbonInitial, kActionPaperReload, kActionPaperLoad}) {
    uint32_t pending = 0;
    CEventMng::IsActionPending(id, &pending);
    if (pending) state = &g_cEventMngPreReady;
  }
  uint32_t eject = 0;
  CEventMng::IsActionPending(kActionPaperEject, &eject);
  if (eject) state = &g_cEventMngPapRemove;
  return state;
}

int32_t CCondMonitor::EvaluateState() {
  uint32_t first_group = kNoGroup;
  const int32_t first = g_cErrorStatus.GetFirstGroup(&first_group);
  if (first != 0) first_group = kNoGroup;
  // The state is chosen anew only when the first error group changes or m_ulEvaluate was set. A
  // change in pending actions alone is not noticed here and needs that flag.
  if (first_group != m_ulLastFirstGroup) m_ulEvaluate = 1;
  if (m_ulEvaluate != 1) return first;
  m_ulEvaluate = 0;
  SErrorTableEntry entry = {};
  CEventMng* state = nullptr;
  // All three steps must succeed. An error without a table entry, or whose class has no state, is
  // treated like no error and leads to the ready choice.
  if (first_group != kNoGroup && g_cErrorStatus.LookUp(first_group, &entry) == 0 &&
      FindClassState(entry.ulClass, &state) == 0) {
    g_pCurrentState = state;
    g_cStateLed.ShowClass(static_cast<int32_t>(entry.ulClass));
  } else {
    g_pCurrentState = ChooseReadyState();
    if (g_pCurrentState == &g_cEventMngPapRemove) {
      g_cStateLed.SetPanelLeds(kPanelLedOn, kPanelLedBlink);
    } else {
      g_cStateLed.SetPanelLeds(g_pCurrentState == &g_cEventMngPreReady ? kPanelLedBlink : kPanelLedOn, kPanelLedOff);
    }
    g_cStateLed.ShowStateLed(kLedDefaultRow);
    m_ucPaperAtSlitterExit = 0;
  }
  const int32_t status = g_cErrorStatus.UpdateStatusLine();
  // Remembering the group keeps a standing error from being evaluated, and its LED and status line
  // rewritten, on every pass.
  m_ulLastFirstGroup = first_group;
  // Pages of a job that an error broke off are retired.
  if (g_pCurrentState != &g_cEventMngReadyA && g_pCurrentState != &g_cEventMngReadyB) {
    g_pCurPrintDataMng->RetireDonePages();
  }
  return status;
}

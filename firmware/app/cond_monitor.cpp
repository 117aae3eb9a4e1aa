#include "firmware/app/cond_monitor.h"

#include "firmware/app/event_states.h"
#include "firmware/core/error_status.h"
#include "firmware/core/status_items.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/request_executor.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CCondMonitor, g_cCondMonitor);
FW_RAM uint32_t g_ulLockClosedLevel;

namespace {

constexpr uint32_t kFpgaStatus = 0x64000004;
constexpr uint16_t kFpgaFault = 1u << 3;
constexpr uint32_t kErrorFpgaStatus = 0x1300;
constexpr uint32_t kLockSampleMs = 99;    // more than this between samples
constexpr uint32_t kLockEqualSamples = 3;  // equal to the one before: accepted

}  // namespace

CCondMonitor::CCondMonitor()
    : m_ulEvaluate(0),
      m_ulLockSample(kLocksNotSettled),
      m_ulLockState(kLocksNotSettled),
      m_ulLockSampleTick(0),
      m_ulLockEqualCount(0),
      m_ulCoverOpenedInSequence(1),
      m_ulFanOverride(0) {}

int32_t CCondMonitor::PumpHostChannel() {
  QueueUsbStatusNotice();
  PollHostChannel();
  return RunHostRequest();
}

int32_t CCondMonitor::RequestStateEvaluation() {
  m_ulEvaluate = 1;
  return 0;
}

int32_t CCondMonitor::SetFanOverride(uint32_t value) {
  m_ulFanOverride = value;
  return 0;
}

int32_t CCondMonitor::IsCoverOpenedInSequence(uint32_t* opened) {
  *opened = m_ulCoverOpenedInSequence;
  return 0;
}

int32_t CCondMonitor::MarkCoverOpenedInSequence() {
  m_ulCoverOpenedInSequence = 1;
  return 0;
}

// ---- front locks ----

uint32_t CCondMonitor::ReadLockSwitches() {
  uint32_t reading = 0;
  uint32_t level = 0;
  if (g_SensorFrontLockR.Read(&level) == 0 && level == g_ulLockClosedLevel) reading |= 1;
  if (g_SensorFrontLockL.Read(&level) == 0 && level == g_ulLockClosedLevel) reading |= 2;
  return reading;
}

uint32_t CCondMonitor::SampleLockSwitches() {
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  if (g_cMsTimeBase.ElapsedMs(m_ulLockSampleTick, now) > kLockSampleMs) {
    const uint32_t reading = ReadLockSwitches();
    if (reading != m_ulLockSample) {
      m_ulLockEqualCount = 0;
    } else if (m_ulLockEqualCount < kLockEqualSamples) {
      if (++m_ulLockEqualCount == kLockEqualSamples) m_ulLockState = reading;
    }
    m_ulLockSample = reading;
    m_ulLockSampleTick = now;
  }
  return m_ulLockState;
}

uint32_t CCondMonitor::WaitLocksSettled() {
  m_ulLockSampleTick = g_cMsTimeBase.GetTickMs();
  while (SampleLockSwitches() == kLocksNotSettled) {
  }
  if (m_ulLockState == kLocksBothClosed) m_ulCoverOpenedInSequence = 0;
  return m_ulLockState;
}

// ---- FPGA status and paper end ----

int32_t CCondMonitor::CheckFpgaStatus() {
  uint16_t status = 0;
  g_FpgaReg.Read(kFpgaStatus, &status);
  if ((status & kFpgaFault) == 0) return 0;
  g_cErrorStatus.Raise(kErrorFpgaStatus, 0, 0);
  return -1;
}

int32_t CCondMonitor::CheckPaperEnd() {
  for (int read = 0; read < 2; ++read) {
    uint32_t level = 0;
    const int32_t result = g_AdPaperEnd.GetLevel(&level);
    if (result != 0) return result;
    if (level != 0) return 0;
  }
  CEventMng::RequestAction(kActionPaperEject);
  return -1;
}

CEventMng* CCondMonitor::ChooseReadyState() {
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

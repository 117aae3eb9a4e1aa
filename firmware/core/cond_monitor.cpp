// The condition monitor's object and what the folders below the application
// ask of it: a state evaluation, the key and fan overrides, the cover flag of
// a sequence, and the front locks' switches. The application builds it and
// runs its checks (firmware/app/cond_monitor.cpp).
#include "firmware/core/cond_monitor.h"

#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CCondMonitor, g_cCondMonitor);
FW_RAM uint32_t g_ulLockClosedLevel;

namespace {

constexpr uint32_t kLockSampleMs = 99;     // more than this between samples
constexpr uint32_t kLockEqualSamples = 3;  // equal to the one before: accepted

}  // namespace

int32_t CCondMonitor::RequestStateEvaluation() {
  m_ulEvaluate = 1;
  return 0;
}

int32_t CCondMonitor::SuppressKeysBriefly() {
  m_ulKeySuppress = 1;
  m_ulKeySuppressStart = g_cMsTimeBase.GetTickMs();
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

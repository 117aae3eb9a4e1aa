/*
 * Judges an encoder's motion from the time since a reference tick, which each check moves forward
 * when it sees the state it regards as normal. The base class resets the tick while the encoder
 * rests and calls OnJam after too long a run; the lock check does the reverse and resets it on
 * change. The ribbon stall check keeps a tick and error code of its own, set by Arm.
 */
#include "firmware/mechanism/jam_check.h"

#include "firmware/core/error_status.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CJamCheckRibbon, g_cJamCheckRibbon);
FW_OBJECT(CLockCheckRibbon, g_cLockCheckRibbon);

namespace {

constexpr uint32_t kRibbonStallMs = 2000;
constexpr uint32_t kLockMs = 500;
constexpr uint32_t kLockMaxChanges = 13710;

uint32_t Now() { return g_cMsTimeBase.GetTickMs(); }

}  // namespace

CJamCheck::CJamCheck(CEncoderCounter* encoder)
    : m_pEncoder(encoder), m_ulLastCount(0), m_ulRefTick(0), m_ulLimit(0), m_ulChanges(0) {}

int32_t CJamCheck::Start() {
  m_ulRefTick = Now();
  m_ulChanges = 0;
  return m_pEncoder->Read(&m_ulLastCount);
}

int32_t CJamCheck::Check() {
  uint32_t changed = 0;
  m_pEncoder->HasChanged(&changed);
  if (changed != 0) {
    // The tick is not reset here, so OnJam is called again at each further check until the encoder
    // rests.
    if (Now() - m_ulRefTick > m_ulLimit) OnJam();
  } else {
    m_ulRefTick = Now();
    m_pEncoder->GetLast(&m_ulLastCount);
  }
  return 0;
}

int32_t CJamCheck::OnJam() { return 0; }

CJamCheckRibbon::CJamCheckRibbon(CEncoderCounter* encoder) : CJamCheck(encoder), m_ulErrorCode(0), m_ulMoveTick(0) {
  m_ulLimit = g_cMsTimeBase.MsDuration(kRibbonStallMs);
  Start();
}

int32_t CJamCheckRibbon::Arm(uint32_t restart, uint32_t, uint32_t error_code) {
  if (restart != 0) {
    m_pEncoder->Clear();
    m_pEncoder->Start();
    m_pEncoder->Read(&m_ulLastCount);
  }
  m_ulMoveTick = Now();
  m_ulErrorCode = error_code;
  return 0;
}

int32_t CJamCheckRibbon::CheckMoving() {
  uint32_t count = 0;
  m_pEncoder->Read(&count);
  if (count != m_ulLastCount) {
    m_ulLastCount = count;
    m_ulMoveTick = Now();
    return 0;
  }
  // The tick stays put after a stall, so later calls keep failing until the count changes or Arm
  // is called.
  if (Now() - m_ulMoveTick <= kRibbonStallMs) return 0;
  OnJam();
  return -1;
}

int32_t CJamCheckRibbon::OnJam() {
  if (m_ulErrorCode != 0) g_cErrorStatus.Raise(m_ulErrorCode, 0, 0);
  return 0;
}

CLockCheckRibbon::CLockCheckRibbon(CEncoderCounter* encoder) : CJamCheck(encoder) {
  m_ulLimit = g_cMsTimeBase.MsDuration(kLockMs);
  Start();
}

int32_t CLockCheckRibbon::Check(uint32_t* locked) {
  *locked = 0;
  uint32_t changed = 0;
  m_pEncoder->HasChanged(&changed);
  if (changed != 0) {
    m_ulRefTick = Now();
    // The 13711th change fails. The tally runs on across checks and only Start clears it.
    if (++m_ulChanges > kLockMaxChanges) return -1;
  } else if (Now() - m_ulRefTick > m_ulLimit) {
    *locked = 1;
  }
  return 0;
}

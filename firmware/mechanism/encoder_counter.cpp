/*
 * Extends the FPGA's 16-bit encoder counts to 32-bit running counts, one object per channel. Fresh
 * counts come in through Read, which adds the movement since the previous raw value to
 * m_ulLastValue; Clear and HasChanged both go through it, while GetLast answers from the stored
 * value without touching the FPGA. Construction clears and starts the channel.
 */
#include "firmware/mechanism/encoder_counter.h"

#include "firmware/base/model.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fpga_reg.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CEncoderCounter, g_RibEncSrc);
FW_OBJECT(CEncoderCounter, g_ProllEnc);

namespace {

constexpr uint32_t kEnableCounting = 0;  // the FPGA counts while the bit is clear
constexpr uint32_t kDisableCounting = 1;

}  // namespace

CEncoderCounter::CEncoderCounter(const char* label, uint32_t channel, CFpgaChopMotor* owner)
    : m_pcOwner(owner), m_pcLabel(label), m_ulChannel(channel), m_ulRunning(0), m_ulLastValue(0), m_usLastRaw(0) {
  Clear();
  Start();
}

int32_t CEncoderCounter::Start() {
  const int32_t result = g_FpgaReg.SetEncoderEnable(m_ulChannel, kEnableCounting);
  m_ulRunning = 1;
  return result;
}

int32_t CEncoderCounter::Stop() {
  const int32_t result = g_FpgaReg.SetEncoderEnable(m_ulChannel, kDisableCounting);
  m_ulRunning = 0;
  return result;
}

int32_t CEncoderCounter::Clear() {
  const int32_t result = g_FpgaReg.ControlEncoder(m_ulChannel);
  // A refused clear leaves the stored count and raw value as they were, so they still match each
  // other.
  if (result != 0) return result;
  m_ulLastValue = 0;
  m_usLastRaw = 0;
  uint32_t value = 0;
  return Read(&value);
}

int32_t CEncoderCounter::Read(uint32_t* value) {
  uint32_t raw = 0;
  const int32_t result = g_FpgaReg.ReadEncoder(m_ulChannel, &raw);
  if (result != 0) return result;
  // The 16-bit cast carries the difference across a wrap of the FPGA's count: from 65530 to 4 it
  // gives 10.
  m_ulLastValue += static_cast<uint16_t>(raw - m_usLastRaw);
  m_usLastRaw = static_cast<uint16_t>(raw);
  *value = m_ulLastValue;
  return 0;
}

int32_t CEncoderCounter::HasChanged(uint32_t* changed) {
  // Saved first, because Read overwrites m_ulLastValue.
  const uint32_t before = m_ulLastValue;
  uint32_t value = 0;
  const int32_t result = Read(&value);
  if (result == 0) *changed = value != before ? 1 : 0;
  return result;
}

int32_t CEncoderCounter::GetLast(uint32_t* value) const {
  *value = m_ulLastValue;
  return 0;
}

void ConstructEncoderCounters() {
  FwConstruct(g_RibEncSrc, "RibEncSrc       ", 0u, &g_ChopRibbonSupply);
  FwConstruct(g_ProllEnc, "ProllEnc        ", 4u, &g_ChopHProll);
}

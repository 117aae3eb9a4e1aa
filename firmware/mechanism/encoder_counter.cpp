#include "firmware/mechanism/encoder_counter.h"

#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/panel/number_text.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CEncoderCounter, g_RibEncSrc);
FW_OBJECT(CEncoderCounter, g_ProllEnc);
#if !MODEL_5310
FW_OBJECT(CEncoderCounter, g_LSlitEnc);
FW_OBJECT(CEncoderCounter, g_RSlitEnc);
#endif

namespace {

constexpr uint32_t kEnableCounting = 0;  // the FPGA counts while the bit is clear
constexpr uint32_t kDisableCounting = 1;
constexpr uint32_t kTakeUpTestDuty = 99;
constexpr uint32_t kSupplyTestDuty = 100;

void StopRibbonMotors() {
  g_RibbonCrutch.Off();
  g_ChopRibbonTakeUp.Stop();
  g_ChopRibbonSupply.Stop();
}

// The last `count` characters of the number text.
const char* Tail(const char* number_text, uint32_t count) { return number_text + kNumberTextLength - count; }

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
  m_ulLastValue += static_cast<uint16_t>(raw - m_usLastRaw);
  m_usLastRaw = static_cast<uint16_t>(raw);
  *value = m_ulLastValue;
  return 0;
}

int32_t CEncoderCounter::HasChanged(uint32_t* changed) {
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

int32_t CEncoderCounter::TestScreen() {
  g_cLcd.WriteText(m_pcLabel, 0, 16);
  g_cLcd.WriteText(":", 10, 1);
  Clear();
  g_cLcd.WriteText(Tail(FormatHex(0xFFFFFFFF), 4), 12, 4);
  Start();
  uint32_t shown = 0xFFFFFFFF;
  for (;;) {
    uint32_t key = 0;
    if (g_cKeyMng.WaitKey(1, &key) == 1) {
      switch (key) {
        case kKeyMenu:
          g_ChopRibbonTakeUp.SetDuty(kTakeUpTestDuty);
          g_ChopRibbonTakeUp.Forward();
          g_ChopRibbonSupply.SetDuty(kSupplyTestDuty);
          g_ChopRibbonSupply.Reverse();
          break;
        case kKeyEnter:
          if (m_ulRunning != 0) {
            Stop();
          } else {
            Start();
          }
          break;
        case kKeyAdvance: StopRibbonMotors(); break;
        case kKeyClear:
          StopRibbonMotors();
          Stop();
          Clear();
          return 0;
        default: break;
      }
    }
    uint32_t count = 0;
    if (Read(&count) == 0 && count != shown) {
      shown = count;
      g_cLcd.WriteText(Tail(FormatDecimal(static_cast<int32_t>(count), 0), 5), 11, 5);
    }
  }
}

void ConstructEncoderCounters() {
  FwConstruct(g_RibEncSrc, "RibEncSrc       ", 0u, &g_ChopRibbonSupply);
  FwConstruct(g_ProllEnc, "ProllEnc        ", 4u, &g_ChopHProll);
#if !MODEL_5310
  FwConstruct(g_LSlitEnc, "L-SlitEnc       ", 5u, &g_ChopSlitterL);
  FwConstruct(g_RSlitEnc, "R-SlitEnc       ", 6u, &g_ChopSlitterR);
#endif
}

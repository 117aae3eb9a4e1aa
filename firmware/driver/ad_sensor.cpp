/*
 * Turns co-processor A/D channels behind the FPGA's input multiplexer into averages and threshold
 * levels. Read, Read8 and GetLevel go through SampleSettled, which repeats Sample while the
 * samples lie on both sides of a limit. Sample leaves its samples and their average in the object,
 * where the callers pick them up. A link failure raises kErrorControl, and while that error group
 * is set Sample returns -1 without using the link.
 */
#include "firmware/driver/ad_sensor.h"

#include "firmware/base/model.h"
#include "firmware/driver/error_report.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/setting_access.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CAdSensor, g_AdThv);
FW_OBJECT(CAdSensor, g_AdThvOffset);
FW_OBJECT(CAdSensor, g_AdEnvTherm);
FW_OBJECT(CAdSensor, g_AdColorSensor);
FW_OBJECT(CAdSensor, g_AdPrintPosi);
FW_OBJECT(CAdSensor, g_AdPaperEnd);
FW_OBJECT(CAdSensor, g_AdFHeadTherm);
FW_OBJECT(CAdSensor, g_AdReserve1);
FW_OBJECT(CAdSensor, g_AdReserve2);

namespace {

constexpr uint32_t kMidLevel = 128;
constexpr uint32_t kSettleReads = 4;
constexpr uint32_t kFullScaleMv = 3300;
constexpr uint32_t kFullScale = 1023;

enum class EStraddle { kBelow, kAbove, kMixed };

// Compares in 8 bits: with limit 128 a sample of 515 (515 >> 2 = 128) is not above it, while 516
// is. A sample equal to the limit thus counts as below.
EStraddle Straddle(const uint32_t* samples, uint32_t limit) {
  uint32_t above = 0;
  for (uint32_t i = 0; i < kMspMaxSamples; ++i) {
    if ((samples[i] >> 2) > limit) ++above;
  }
  if (above == kMspMaxSamples) return EStraddle::kAbove;
  return above == 0 ? EStraddle::kBelow : EStraddle::kMixed;
}

}  // namespace

CAdSensor::CAdSensor(const char* name, uint32_t channel, uint32_t input_select, CSettingValue* threshold, uint32_t flag)
    : m_pcName(name),
      m_ulChannel(channel & 7),
      m_ulInputSelect(input_select & 7),
      m_pcThreshold(threshold),
      m_aulSamples(),
      m_ulFlag(flag),
      m_ulLastValue(0) {}

int32_t CAdSensor::Sample(uint32_t* value) {
  *value = 0;
  // Cleared first so that GetLast gives 0 after a failure, not an old reading.
  m_ulLastValue = 0;
  g_FpgaReg.SelectAdChannel(m_ulInputSelect);
  if (IsErrorGroupSet(kErrorControl)) return -1;
  const int32_t result = g_MspLink.ReadAd(m_ulChannel, kMspMaxSamples, m_aulSamples);
  if (result != 0) {
    RaiseErrorCode(kErrorControl);
    return result;
  }
  uint32_t sum = 0;
  for (uint32_t sample : m_aulSamples) sum += sample;
  m_ulLastValue = sum / kMspMaxSamples;
  *value = m_ulLastValue;
  return 0;
}

int32_t CAdSensor::SampleSettled(uint32_t limit, uint32_t* level) {
  *level = 0;
  for (uint32_t read = 0; read < kSettleReads; ++read) {
    uint32_t value = 0;
    const int32_t result = Sample(&value);
    if (result != 0) return result;
    const EStraddle side = Straddle(m_aulSamples, limit);
    *level = side == EStraddle::kAbove ? 1 : 0;
    // If the fourth read is still mixed, the call succeeds with level 0 and that read's average.
    if (side != EStraddle::kMixed) break;
  }
  return 0;
}

int32_t CAdSensor::Read(uint32_t* value) {
  uint32_t level = 0;
  // The level is dropped; the call is made for its settling, after which m_ulLastValue holds the
  // last read's average, or 0 on failure.
  const int32_t result = SampleSettled(kMidLevel, &level);
  *value = m_ulLastValue;
  return result;
}

int32_t CAdSensor::Read8(uint32_t* value) {
  const int32_t result = Read(value);
  *value >>= 2;
  return result;
}

int32_t CAdSensor::GetLevel(uint32_t* level) {
  // The setting is read on each call, so a changed threshold counts from the next reading. It is
  // compared in 8 bits.
  return SampleSettled(static_cast<uint32_t>(SettingValueOf(m_pcThreshold)), level);
}

int32_t CAdSensor::GetLast(uint32_t* value) const {
  *value = m_ulLastValue;
  return 0;
}

int32_t CAdSensor::SetChannel(uint32_t channel, uint32_t input_select) {
  m_ulChannel = channel & 7;
  m_ulInputSelect = input_select & 7;
  return 0;
}

// Full scale, 1023, is 3300 mV; 512 gives 1651, rounded down.
int32_t CAdSensor::ToMillivolts(uint32_t value, uint32_t* millivolts) {
  *millivolts = value * kFullScaleMv / kFullScale;
  return 0;
}

void ConstructAdSensors() {
  CSettingValue* const dummy = SettingByNumber(kSettingAdDummy);
  // Four of these sensors share channel 1 and differ by input select (0, 1, 2 and 4). Those
  // without a threshold of their own get the dummy setting.
  FwConstruct(g_AdThv, "THV             ", 0u, 0u, dummy, 0u);
  FwConstruct(g_AdThvOffset, "THVOffset       ", 1u, 0u, dummy, 0u);
  FwConstruct(g_AdEnvTherm, "EnvTherm        ", 1u, 1u, dummy, 0u);
  FwConstruct(g_AdColorSensor, "ColorSensor     ", 7u, 0u, SettingByNumber(kSettingRibbonColor), 0u);
  FwConstruct(g_AdPrintPosi, "PrintPosi       ", 6u, 0u, SettingByNumber(kSettingPosition), 0u);
  FwConstruct(g_AdPaperEnd, "PaperEnd        ", 1u, 4u, SettingByNumber(kSettingEnd), 0u);
  FwConstruct(g_AdFHeadTherm, "F-HeadTherm     ", 1u, 2u, dummy, 0u);
  FwConstruct(g_AdReserve1, "Reserve1        ", 6u, 0u, SettingByNumber(kSettingReserve1), 0u);
  FwConstruct(g_AdReserve2, "Reserve2        ", 6u, 1u, SettingByNumber(kSettingReserve2), 0u);
}

/*
 * Reads a ribbon mark by lighting one LED at a time and comparing the shared photo sensor's
 * reading with that colour's threshold. The code reader calls ReadWhenSettled on the red, green
 * and blue sensors in turn, which ends in the colour's own Read. The caller repeats the step until
 * done is 1. Between calls the progress lies in the LED's state, the tick at which it was lit and
 * the reader's count.
 */
#include "firmware/driver/color_sensor.h"

#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/led.h"
#include "firmware/driver/threshold_screen.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CColorSensorR, g_ColorSensorR);
FW_OBJECT(CColorSensorG, g_ColorSensorG);
FW_OBJECT(CColorSensorB, g_ColorSensorB);
FW_OBJECT(CColorCodeReader, g_cColorCodeReader);

namespace {

constexpr uint32_t kSettleMs = 100;
constexpr uint32_t kDefaultThreshold = 512;

}  // namespace

CColorSensor::CColorSensor(CColorLed* led, uint32_t first_constant)
    : m_pcLed(led),
      m_ulSettleMs(kSettleMs),
      m_ulLedOnTick(0),
      m_ulUnused(0),
      m_aulConstants{first_constant, 20u, 285u},
      m_ulThreshold(kDefaultThreshold) {}

// On an A/D failure the level is left as it was, so a caller must check the result before using
// it.
int32_t CColorSensor::ReadAgainst(uint32_t threshold, uint32_t* level, uint32_t* value) {
  uint32_t reading = 0;
  const int32_t result = g_AdColorSensor.Read(&reading);
  if (result != 0) {
    *value = 0;
    return result;
  }
  *value = reading;
  *level = reading >= threshold ? kColorBright : kColorDark;
  return 0;
}

// Writes neither output; each colour overrides it, and ReadWhenSettled reaches the override
// through the virtual call.
int32_t CColorSensor::Read(uint32_t*, uint32_t*) { return 0; }

int32_t CColorSensor::SetThreshold(uint32_t value) {
  m_ulThreshold = value;
  return 0;
}

int32_t CColorSensor::GetThreshold(uint32_t* value) const {
  *value = m_ulThreshold;
  return 0;
}

int32_t CColorSensor::ReadWhenSettled(uint32_t* level, uint32_t* value, uint32_t* done) {
  *done = 0;
  uint32_t state = kLedOff;
  m_pcLed->GetState(&state);
  // An LED that is off marks the first step. If On fails the state stays off, so the next call
  // tries again.
  if (state == kLedOff) {
    // A reading owns the three LEDs.
    g_ColorLedR.Off();
    g_ColorLedG.Off();
    g_ColorLedB.Off();
    const int32_t result = m_pcLed->On();
    m_ulLedOnTick = g_cMsTimeBase.GetTickMs();
    return result;
  }
  // The unsigned difference holds across a tick wrap: lit at 0xFFFFFFF0 and read at 0x60 gives 112
  // ms, past the 100 ms limit.
  if (g_cMsTimeBase.GetTickMs() - m_ulLedOnTick <= m_ulSettleMs) return 0;
  const int32_t result = Read(level, value);
  *done = 1;
  return result;
}

int32_t CColorSensor::LedOff() { return m_pcLed->Off(); }

CColorSensorR::CColorSensorR(CColorLed* led) : CColorSensor(led, 76), m_lGain(kNoGain) {}

int32_t CColorSensor::TestScreen() {
  uint32_t threshold = 0;
  GetThreshold(&threshold);
  return ShowThresholdScreen(threshold);
}

int32_t CColorSensorR::TestScreen() { return ShowThresholdScreen(EffectiveThreshold()); }

// A threshold of 512 with gain 128 gives 512 * 128 / 256 = 256. Only the low 16 bits are kept, and
// a gain of 0 makes every reading bright.
uint32_t CColorSensorR::EffectiveThreshold() const {
  if (m_lGain == kNoGain) return m_ulThreshold;
  return static_cast<uint16_t>(m_ulThreshold * static_cast<uint32_t>(m_lGain) / 256);
}

int32_t CColorSensorR::Read(uint32_t* level, uint32_t* value) {
  return ReadAgainst(EffectiveThreshold(), level, value);
}

int32_t CColorSensorR::SetGain(int32_t gain) {
  m_lGain = gain;
  return 0;
}

CColorSensorG::CColorSensorG(CColorLed* led) : CColorSensor(led, 76) {}
int32_t CColorSensorG::Read(uint32_t* level, uint32_t* value) { return ReadAgainst(m_ulThreshold, level, value); }

CColorSensorB::CColorSensorB(CColorLed* led) : CColorSensor(led, 38) {}
int32_t CColorSensorB::Read(uint32_t* level, uint32_t* value) { return ReadAgainst(m_ulThreshold, level, value); }

int32_t CColorCodeReader::Reset() {
  g_ColorSensorR.LedOff();
  g_ColorSensorG.LedOff();
  g_ColorSensorB.LedOff();
  for (uint8_t& code : m_aucCode) code = 0xFF;
  m_ulCount = 0;
  return 0;
}

int32_t CColorCodeReader::Step(uint32_t* done) {
  *done = 0;
  CColorSensor* const sensors[3] = {&g_ColorSensorR, &g_ColorSensorG, &g_ColorSensorB};
  uint32_t level = 0;
  uint32_t value = 0;
  uint32_t read = 0;
  const int32_t result = sensors[m_ulCount]->ReadWhenSettled(&level, &value, &read);
  // A failed reading leaves the count alone, so the next step repeats the same colour.
  if (result != 0 || read == 0) return result;
  m_aucCode[m_ulCount] = static_cast<uint8_t>(level);
  m_aulRaw[m_ulCount] = value;
  // The count indexes the sensors and both result arrays, so it must return to 0 after blue.
  if (++m_ulCount == 3) {
    m_ulCount = 0;
    *done = 1;
  }
  return 0;
}

int32_t CColorCodeReader::ReadNextWords(uint16_t* red, uint16_t* green, uint16_t* blue, uint32_t* done) {
  const int32_t result = Step(done);
  if (*done != 0) {
    *red = static_cast<uint16_t>(m_aulRaw[0]);
    *green = static_cast<uint16_t>(m_aulRaw[1]);
    *blue = static_cast<uint16_t>(m_aulRaw[2]);
  }
  return result;
}

int32_t CColorCodeReader::ReadNextCode(uint32_t* code, uint32_t* done) {
  const int32_t result = Step(done);
  // Bright, dark, bright gives 0x200 | 0x10 | 0x2 = 0x212.
  if (*done != 0) *code = static_cast<uint32_t>(m_aucCode[0] << 8 | m_aucCode[1] << 4 | m_aucCode[2]);
  return result;
}

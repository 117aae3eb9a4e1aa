/*
 * Gives the rest of the firmware named operations on the FPGA's 16-bit registers: counters,
 * encoders, PWM, LEDs, outputs, stepper strobes and head voltage. Registers with one bit per user
 * are changed in a shadow member first and then written whole, so one user's change keeps the bits
 * of the others. Init fills the encoder, control and strobe shadows from the hardware and has to
 * run before their first change. Channel numbers are checked against tables that depend on whether
 * the model has a slitter.
 */
#include "firmware/driver/fpga_reg.h"

#include "firmware/base/model.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/irq_mask.h"
#include "firmware/driver/setting_access.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_RAM uint16_t g_usFpgaVersion;

FW_OBJECT(CFpgaReg, g_FpgaReg);

namespace {

constexpr uint32_t kRegEncoderEnable = 0x00;
constexpr uint32_t kRegControl = 0x02;
constexpr uint32_t kRegAdSelect = 0x12;
constexpr uint32_t kRegThvLevel = 0x16;
constexpr uint32_t kRegThvOffset = 0x18;
constexpr uint32_t kRegEncoderClear = 0x1A;
constexpr uint32_t kRegEncoderCount0 = 0x1C;  // one 16-bit counter per channel
constexpr uint32_t kRegColorLedEnable = 0x24;
constexpr uint32_t kRegColorLedCycle = 0x28;   // red, green, blue
constexpr uint32_t kRegColorLedOnTime = 0x38;  // red, green, blue
constexpr uint32_t kRegOutputs = 0x36;
constexpr uint32_t kRegStepperStrobe = 0x62;
constexpr uint32_t kRegServicePulse = 0x70;
constexpr uint16_t kUsCounterRun = 1u << 4;
constexpr uint32_t kMaxThvOffset = 1000;
constexpr uint32_t kHeadWidthDots = 1920;
constexpr uint32_t kColorLeds = 3;
constexpr uint32_t kOutputs = 8;

// Encoder channels in the order of their enable, clear and counter bits.
// Channels 5 and 6 are the slitters'.
constexpr uint32_t kEncoderChannels[] = {0, 4, 5, 6};
// Without the slitter the search ends after channels 0 and 4, so 5 and 6 count as unknown.
constexpr uint32_t kEncoderChannelCount = kHasSlitter ? 4 : 2;

// PWM period and compare registers per channel.
struct SPwmChannel {
  uint32_t ulPeriod;
  uint32_t ulCompare;
};
constexpr SPwmChannel kPwmChannelsWithoutSlitter[] = {
    {0x40, 0x42}, {0x44, 0x46}, {0x48, 0x4A}, {0x4C, 0x4E}, {0x50, 0x52}};
// With the slitter, channels 2, 4, 5 and 6 share one period.
constexpr SPwmChannel kPwmChannelsWithSlitter[] = {{0x40, 0x42}, {0x44, 0x46}, {0x48, 0x4A}, {0x4C, 0x4E},
                                                   {0x48, 0x50}, {0x48, 0x52}, {0x48, 0x54}};
constexpr const SPwmChannel* kPwmChannels = kHasSlitter ? kPwmChannelsWithSlitter : kPwmChannelsWithoutSlitter;
constexpr uint32_t kPwmChannelCount = kHasSlitter
                                          ? sizeof kPwmChannelsWithSlitter / sizeof kPwmChannelsWithSlitter[0]
                                          : sizeof kPwmChannelsWithoutSlitter / sizeof kPwmChannelsWithoutSlitter[0];

// Pulse period registers (low half, high half) of the stepper channels.
struct SStepperChannel {
  uint32_t ulLow;
  uint32_t ulHigh;
};
// The paper feed's, then the slitter's.
constexpr SStepperChannel kStepperChannels[] = {{0x64, 0x66}, {0x5C, 0x5E}};
constexpr uint32_t kStepperChannelCount = kHasSlitter ? 2 : 1;

// The bit of an encoder channel in the enable and clear registers, or -1.
int32_t EncoderBit(uint32_t channel) {
  for (uint32_t i = 0; i < kEncoderChannelCount; ++i) {
    if (kEncoderChannels[i] == channel) return static_cast<int32_t>(i);
  }
  return -1;
}

// The colour LEDs' timing (LED 1-3: red, green, blue) loads from these
// settings; a stored value is logged by its register.
CSettingValue* ColorLedCycleSetting(uint32_t led) { return SettingByNumber(kSettingCycleR + led - 1); }
// Adding the LED number works as long as the red, green and blue settings keep consecutive numbers
// in that order.
CSettingValue* ColorLedOnTimeSetting(uint32_t led) { return SettingByNumber(kSettingOnTimeR + led - 1); }
constexpr const char* kColorLedCycleLogs[kColorLeds] = {"PRNTCNT_REG_COLOR_LED_CYCLE_RED = 0x%04X(%d)",
                                                        "PRNTCNT_REG_COLOR_LED_CYCLE_GREEN = 0x%04X(%d)",
                                                        "PRNTCNT_REG_COLOR_LED_CYCLE_BLUE = 0x%04X(%d)"};
constexpr const char* kColorLedOnTimeLogs[kColorLeds] = {"PRNTCNT_REG_COLOR_LED_ON_TIME_RED = 0x%04X(%d)",
                                                         "PRNTCNT_REG_COLOR_LED_ON_TIME_GREEN = 0x%04X(%d)",
                                                         "PRNTCNT_REG_COLOR_LED_ON_TIME_BLUE = 0x%04X(%d)"};

// Changes one bit and keeps the rest: word 0x0005 with bit 1 on gives 0x0007.
uint16_t WithBit(uint16_t word, uint32_t bit, bool on) {
  return static_cast<uint16_t>(on ? word | 1u << bit : word & ~(1u << bit));
}

}  // namespace

// ---- register access ----

int32_t CFpgaReg::SetBits(uint32_t address, uint16_t mask) {
  // Read and write must not be split: a handler that changed another bit of the register in
  // between would have its change overwritten by the old value.
  DisableIrq();
  uint16_t value = 0;
  int32_t result = Read(address, &value);
  // An address outside the window fails at the read, so nothing is written, and interrupts are
  // still enabled again below.
  if (result == 0) result = Write(address, value | mask);
  EnableIrq();
  return result;
}

int32_t CFpgaReg::ClearBits(uint32_t address, uint16_t mask) {
  DisableIrq();
  uint16_t value = 0;
  int32_t result = Read(address, &value);
  if (result == 0) result = Write(address, value & ~mask);
  EnableIrq();
  return result;
}

// Skips the window check: just the low 16 bits of the address count, and the access results are
// dropped.
void CFpgaReg::SetBitsRaw(uint32_t address, uint16_t mask) {
  DisableIrq();
  uint16_t value = 0;
  ReadRaw(address, &value);
  WriteRaw(address, value | mask);
  EnableIrq();
}

void CFpgaReg::ClearBitsRaw(uint32_t address, uint16_t mask) {
  DisableIrq();
  uint16_t value = 0;
  ReadRaw(address, &value);
  WriteRaw(address, value & ~mask);
  EnableIrq();
}

// Takes an offset from the base, not a full address. The register offsets used here are below
// 0x10000, so the window check passes.
int32_t CFpgaReg::WriteShadow(uint32_t offset, uint16_t value) { return Write(kBase + offset, value); }
int32_t CFpgaReg::ReadShadow(uint32_t offset, uint16_t* shadow) { return Read(kBase + offset, shadow); }

// ---- start-up and identity ----

int32_t CFpgaReg::Init() {
  // Starting from the registers' present contents keeps bits that are already set when the first
  // shadow change writes the whole word.
  ReadShadow(kRegEncoderEnable, &m_usShadow00);
  ReadShadow(kRegControl, &m_usShadow02);
  ReadShadow(kRegEncoderClear, &m_usShadow1A);
  ReadShadow(kRegStepperStrobe, &m_usShadow62);
  for (uint32_t channel = 1; channel <= 3; ++channel) LoadColorLedTiming(channel);
  return 0;
}

int32_t CFpgaReg::ReadOptionStrap() {
  uint32_t strap = 0;
  // A strap that cannot be read counts as type 0, and the caller still gets 0 as the result.
  if (g_InHeadType.ReadStable(&strap) != 0) strap = 0;
  m_ulHeadType = strap;
  m_ulHeadWidth = kHeadWidthDots;
  return 0;
}

int32_t CFpgaReg::GetOptionStrap(uint32_t* head_type) {
  *head_type = m_ulHeadType;
  return 0;
}

// ---- counters ----

int32_t CFpgaReg::StartUsCounter() {
  // The other control bits come from the shadow, so a control bit written past it would be undone
  // here.
  m_usShadow02 |= kUsCounterRun;
  return WriteShadow(kRegControl, m_usShadow02);
}

int32_t CFpgaReg::StopUsCounter() {
  m_usShadow02 &= ~kUsCounterRun;
  return WriteShadow(kRegControl, m_usShadow02);
}

int32_t CFpgaReg::LoadUsCounter(uint32_t value) {
  // The value goes out as two halves: 0x00012345 writes 0x0001 to the high register and 0x2345 to
  // the low one.
  int32_t result = Write(kBase + kRegUsCounterHigh, value >> 16);
  if (result == 0) result = Write(kBase + kRegUsCounterLow, value & 0xFFFF);
  return result;
}

int32_t CFpgaReg::ReadUsCounter(uint32_t* value) {
  // The halves are read one after the other while the counter runs: read the
  // high half again and retry when a borrow crossed between the reads.
  uint16_t high = 0, low = 0, high_again = 0;
  Read(kBase + kRegUsCounterHigh, &high);
  for (;;) {
    Read(kBase + kRegUsCounterLow, &low);
    Read(kBase + kRegUsCounterHigh, &high_again);
    // Example: the counter steps from 0x00020000 to 0x0001FFFF after the first read. High is 2,
    // low is 0xFFFF and the second high is 1, so the low half is read again to go with 1.
    if (high_again == high) break;
    high = high_again;
  }
  *value = static_cast<uint32_t>(high) << 16 | low;
  return 0;
}

int32_t CFpgaReg::SetEncoderEnable(uint32_t channel, uint32_t on) {
  const int32_t bit = EncoderBit(channel);
  if (bit < 0) return -2;
  // Just the lowest bit of the argument counts, so 2 switches the channel off.
  m_usShadow00 = WithBit(m_usShadow00, static_cast<uint32_t>(bit), on & 1);
  return WriteShadow(kRegEncoderEnable, m_usShadow00);
}

int32_t CFpgaReg::GetEncoderEnable(uint32_t channel, uint32_t* on) {
  const int32_t bit = EncoderBit(channel);
  if (bit < 0) return -2;
  // Reads the register rather than trusting the shadow, and brings the shadow up to date on the
  // way.
  ReadShadow(kRegEncoderEnable, &m_usShadow00);
  *on = m_usShadow00 >> bit & 1;
  return 0;
}

int32_t CFpgaReg::ReadEncoder(uint32_t channel, uint32_t* count) {
  const int32_t bit = EncoderBit(channel);
  if (bit < 0) return -2;
  uint16_t value = 0;
  // The counters follow the bit order, two bytes apart: channel 5 has bit 2, so its count is at
  // 0x1C + 4 = 0x20.
  const int32_t result = Read(kBase + kRegEncoderCount0 + 2 * static_cast<uint32_t>(bit), &value);
  *count = value;
  return result;
}

// Clears the channel's counter with a 0, 1, 0 sequence on its clear bit.
int32_t CFpgaReg::ControlEncoder(uint32_t channel) {
  const int32_t bit = EncoderBit(channel);
  if (bit < 0) return -2;
  // The clear bits of the other channels are rewritten unchanged each time, and this channel's bit
  // ends at 0.
  for (bool level : {false, true, false}) {
    m_usShadow1A = WithBit(m_usShadow1A, static_cast<uint32_t>(bit), level);
    const int32_t result = WriteShadow(kRegEncoderClear, m_usShadow1A);
    if (result != 0) return result;
  }
  return 0;
}

// ---- PWM, LEDs, steppers ----

int32_t CFpgaReg::SetPwmPeriod(uint32_t channel, uint32_t period) {
  if (channel >= kPwmChannelCount) return -2;
  // With the slitter, channels 2, 4, 5 and 6 write the same register, so a new period for one of
  // them applies to all four.
  return Write(kBase + kPwmChannels[channel].ulPeriod, period);
}

int32_t CFpgaReg::SetPwmDuty(uint32_t channel, uint32_t percent) {
  if (channel >= kPwmChannelCount) return -2;
  uint16_t period = 0;
  // The duty is worked out from the period in the register, so the period has to be set first. A
  // later period change leaves the compare value alone and so shifts the duty.
  const int32_t result = Read(kBase + kPwmChannels[channel].ulPeriod, &period);
  if (result != 0) return result;
  // A period of 2000 at 25 percent gives a compare value of 500. The division rounds down, and
  // percentages above 100 are not limited.
  return Write(kBase + kPwmChannels[channel].ulCompare, (period * percent / 100) & 0xFFFF);
}

int32_t CFpgaReg::EnableColorLed(uint32_t channel) {
  // A channel outside 1 to 3 changes no bit; the register is then rewritten with the same shadow.
  if (channel >= 1 && channel <= kColorLeds) m_usShadow24 = WithBit(m_usShadow24, channel - 1, true);
  return WriteShadow(kRegColorLedEnable, m_usShadow24);
}

int32_t CFpgaReg::DisableColorLed(uint32_t channel) {
  if (channel >= 1 && channel <= kColorLeds) m_usShadow24 = WithBit(m_usShadow24, channel - 1, false);
  return WriteShadow(kRegColorLedEnable, m_usShadow24);
}

int32_t CFpgaReg::SetColorLedCycle(uint32_t channel, uint32_t value) {
  // An unknown LED is skipped and reported as 0, unlike the PWM channels, which return -2.
  if (channel < 1 || channel > kColorLeds) return 0;
  // The registers are two bytes apart, so green, LED 2, is at 0x28 + 2 = 0x2A.
  return Write(kBase + kRegColorLedCycle + 2 * (channel - 1), value);
}

int32_t CFpgaReg::SetColorLedOnTime(uint32_t channel, uint32_t value) {
  if (channel < 1 || channel > kColorLeds) return 0;
  return Write(kBase + kRegColorLedOnTime + 2 * (channel - 1), value);
}

int32_t CFpgaReg::SetColorLedTiming(uint32_t channel, uint32_t cycle, uint32_t on_time) {
  const int32_t result = SetColorLedCycle(channel, cycle);
  // The on-time is written after the cycle, and not at all if the cycle write failed.
  return result != 0 ? result : SetColorLedOnTime(channel, on_time);
}

int32_t CFpgaReg::LoadColorLedTiming(uint32_t channel) {
  if (channel < 1 || channel > kColorLeds) return 0;
  const int32_t cycle = SettingValueOf(ColorLedCycleSetting(channel));
  const int32_t on_time = SettingValueOf(ColorLedOnTimeSetting(channel));
  // The casts may turn a negative setting into a large number; Write then keeps its low 16 bits.
  return SetColorLedTiming(channel, static_cast<uint32_t>(cycle), static_cast<uint32_t>(on_time));
}

void CFpgaReg::StoreColorLedSetting(const CSettingValue* setting, int32_t value) {
  // Cut here so that the log shows exactly what the register receives: -1 is written and logged as
  // 0xFFFF (65535).
  const uint32_t low = static_cast<uint32_t>(value) & 0xFFFF;
  for (uint32_t led = 1; led <= kColorLeds; ++led) {
    // The setting is recognised by its address, so the caller must pass the settings table's own
    // object and not a copy.
    if (setting == ColorLedCycleSetting(led)) {
      SetColorLedCycle(led, low);
      syslog(LOG_EMERG, kColorLedCycleLogs[led - 1], low, low);
    } else if (setting == ColorLedOnTimeSetting(led)) {
      SetColorLedOnTime(led, low);
      syslog(LOG_EMERG, kColorLedOnTimeLogs[led - 1], low, low);
    }
  }
}

int32_t CFpgaReg::SelectAdChannel(uint32_t channel) {
  // Channel numbers wrap at 16 instead of being refused: 17 selects channel 1.
  Write(kBase + kRegAdSelect, channel & 15);
  return 0;
}

int32_t CFpgaReg::SetOutputBit(uint32_t output, uint32_t level) {
  if (output < 1 || output > kOutputs) return -1;
  // Outputs count from 1 and bits from 0, so output 3 is mask 0x0004.
  m_usShadow36 = WithBit(m_usShadow36, output - 1, level & 1);
  return WriteShadow(kRegOutputs, m_usShadow36);
}

// Start or stop strobe: the channel's bit written set, cleared, set.
int32_t CFpgaReg::StrobeStepper(uint32_t channel, uint32_t which) {
  const bool known = channel < 2;
  // Each channel has two neighbouring bits: channel 0 uses bits 0 and 1, channel 1 uses bits 2 and
  // 3, and a nonzero second argument picks the upper one.
  const uint16_t mask = known ? static_cast<uint16_t>(1u << (2 * channel + (which != 0))) : 0;
  for (bool set : {true, false, true}) {
    m_usShadow62 = static_cast<uint16_t>(set ? m_usShadow62 | mask : m_usShadow62 & ~mask);
    const int32_t result = WriteShadow(kRegStepperStrobe, known ? m_usShadow62 : 0);
    if (result != 0) return result;
  }
  return 0;
}

int32_t CFpgaReg::SetStepperPeriod(uint32_t channel, uint32_t period) {
  if (channel >= kStepperChannelCount) return 0;
  // The period spans two registers, low half first: 100000 is 0x000186A0, so 0x86A0 and then
  // 0x0001 are written.
  WriteRaw(kBase + kStepperChannels[channel].ulLow, period & 0xFFFF);
  WriteRaw(kBase + kStepperChannels[channel].ulHigh, period >> 16);
  return 0;
}

// ---- head voltage and service pulse ----

int32_t CFpgaReg::WriteThvLevel(uint32_t level) { return Write(kBase + kRegThvLevel, level); }

uint32_t CFpgaReg::ReadThvLevel() {
  uint16_t level = 0;
  Read(kBase + kRegThvLevel, &level);
  return level;
}

int32_t CFpgaReg::WriteThvOffset(uint32_t offset) {
  // An offset above the limit is refused before the write, so the register keeps its earlier
  // value.
  if (offset > kMaxThvOffset) return -1;
  Write(kBase + kRegThvOffset, offset);
  return 0;
}

int32_t CFpgaReg::PulseResetBit() {
  // Bit 0 goes high, low and high again and stays set, with the other bits kept. Each of the three
  // changes masks interrupts by itself, so the sequence as a whole is not one uninterrupted step.
  SetBitsRaw(kBase + kRegServicePulse, 1);
  ClearBitsRaw(kBase + kRegServicePulse, 1);
  SetBitsRaw(kBase + kRegServicePulse, 1);
  return 0;
}

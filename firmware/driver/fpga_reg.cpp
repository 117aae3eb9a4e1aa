#include "firmware/driver/fpga_reg.h"

#include "firmware/core/parameter_table.h"
#include "firmware/driver/board_driver.h"
#include "platform/kernel/cpu.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CFpgaReg, g_FpgaReg);

namespace {

constexpr uint32_t kRegControl = 0x02;
constexpr uint32_t kRegUsCounterLow = 0x30;
constexpr uint32_t kRegUsCounterHigh = 0x32;
constexpr uint32_t kRegServicePulse = 0x70;
constexpr uint32_t kRegColorLedEnable = 0x24;
constexpr uint32_t kColorLedChannels = 3;
constexpr uint32_t kRegColorLedCycle[kColorLedChannels] = {0x28, 0x2A, 0x2C};
constexpr uint32_t kRegColorLedOnTime[kColorLedChannels] = {0x38, 0x3A, 0x3C};
// Settings of the channels' cycles and on times, red first.
constexpr uint32_t kSettingColorLedCycle = kSettingCycleR;
constexpr uint32_t kSettingColorLedOnTime = kSettingOnTimeR;

bool IsColorLedChannel(uint32_t channel) { return channel >= 1 && channel <= kColorLedChannels; }

int32_t SettingValue(uint32_t number) {
  int32_t value = 0;
  SettingByNumber(number)->Get(&value);
  return value;
}
constexpr uint16_t kUsCounterRun = 1u << 4;

bool InWindow(uint32_t address) { return (address >> 16) == (CFpgaReg::kBase >> 16); }

}  // namespace

void DisableIrq() { CpuMaskIrq(); }
void EnableIrq() { CpuUnmaskIrq(); }

int32_t CFpgaReg::Write(uint32_t address, uint32_t value) {
  if (!InWindow(address)) return -2;
  BspFpgaWrite(address & 0xFFFF, value & 0xFFFF);
  return 0;
}

int32_t CFpgaReg::WriteRaw(uint32_t address, uint32_t value) { return BspFpgaWrite(address & 0xFFFF, value & 0xFFFF); }

int32_t CFpgaReg::Read(uint32_t address, uint16_t* value) {
  if (!InWindow(address)) return -2;
  BspFpgaRead(address & 0xFFFF, value);
  return 0;
}

int32_t CFpgaReg::ReadRaw(uint32_t address, uint16_t* value) { return BspFpgaRead(address & 0xFFFF, value); }

int32_t CFpgaReg::SetBits(uint32_t address, uint16_t mask) {
  DisableIrq();
  uint16_t value = 0;
  int32_t result = Read(address, &value);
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

int32_t CFpgaReg::WriteShadow(uint32_t offset, uint16_t value) { return Write(kBase + offset, value); }

int32_t CFpgaReg::StartUsCounter() {
  m_usShadow02 |= kUsCounterRun;
  return WriteShadow(kRegControl, m_usShadow02);
}

int32_t CFpgaReg::StopUsCounter() {
  m_usShadow02 &= ~kUsCounterRun;
  return WriteShadow(kRegControl, m_usShadow02);
}

int32_t CFpgaReg::LoadUsCounter(uint32_t value) {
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
    if (high_again == high) break;
    high = high_again;
  }
  *value = static_cast<uint32_t>(high) << 16 | low;
  return 0;
}

int32_t CFpgaReg::PulseResetBit() {
  SetBitsRaw(kBase + kRegServicePulse, 1);
  ClearBitsRaw(kBase + kRegServicePulse, 1);
  SetBitsRaw(kBase + kRegServicePulse, 1);
  return 0;
}

// A channel outside 1-3 writes the enables unchanged.
int32_t CFpgaReg::EnableColorLed(uint32_t channel) {
  if (IsColorLedChannel(channel)) m_usShadow24 |= static_cast<uint16_t>(1u << (channel - 1));
  return WriteShadow(kRegColorLedEnable, m_usShadow24);
}

int32_t CFpgaReg::DisableColorLed(uint32_t channel) {
  if (IsColorLedChannel(channel)) m_usShadow24 &= static_cast<uint16_t>(~(1u << (channel - 1)));
  return WriteShadow(kRegColorLedEnable, m_usShadow24);
}

int32_t CFpgaReg::SetColorLedCycle(uint32_t channel, uint32_t value) {
  return IsColorLedChannel(channel) ? Write(kBase + kRegColorLedCycle[channel - 1], value) : 0;
}

int32_t CFpgaReg::SetColorLedOnTime(uint32_t channel, uint32_t value) {
  return IsColorLedChannel(channel) ? Write(kBase + kRegColorLedOnTime[channel - 1], value) : 0;
}

int32_t CFpgaReg::SetColorLedTiming(uint32_t channel, uint32_t cycle, uint32_t on_time) {
  const int32_t result = SetColorLedCycle(channel, cycle);
  return result == 0 ? SetColorLedOnTime(channel, on_time) : result;
}

int32_t CFpgaReg::LoadColorLedTiming(uint32_t channel) {
  if (!IsColorLedChannel(channel)) return 0;
  return SetColorLedTiming(channel, static_cast<uint32_t>(SettingValue(kSettingColorLedCycle + channel - 1)),
                           static_cast<uint32_t>(SettingValue(kSettingColorLedOnTime + channel - 1)));
}

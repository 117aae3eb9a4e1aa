/*
 * Two enhanced PWM modules are powered, set to a known idle state and then adjusted by numbered
 * control codes. Opening must come first, since it enables the module clocks and hands out the
 * handle that the control call checks. Both outputs of a module share one period and one compare
 * value, so configuring one output also moves the other's timing. Module 1 is treated apart: its
 * compare event can raise an interrupt, which ConfigureOutput switches along with the duty.
 */
#include "firmware/driver/pwm_driver.h"

#include "firmware/driver/driver_handle.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/syscfg_regs.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kModuleBase[2] = {0x01F00000, 0x01F02000};
constexpr uint32_t kTbctl = 0x00;
constexpr uint32_t kTbphs = 0x06;
constexpr uint32_t kTbcnt = 0x08;
constexpr uint32_t kTbprd = 0x0A;
constexpr uint32_t kCmpctl = 0x0E;
constexpr uint32_t kCmpa = 0x12;
constexpr uint32_t kCmpb = 0x14;
constexpr uint32_t kAqctl[2] = {0x16, 0x18};  // outputs A and B
constexpr uint32_t kEtsel = 0x32;
constexpr uint32_t kEtps = 0x34;

constexpr uint16_t kTbctlCountMode = 3u << 0;  // 0 up, 3 stopped
constexpr uint16_t kTbctlStopped = 3u << 0;
constexpr uint16_t kTbctlPhaseLoad = 1u << 2;
constexpr uint16_t kTbctlPeriodDirect = 1u << 3;
constexpr uint16_t kTbctlSyncOutOff = 3u << 4;
constexpr uint16_t kTbctlHighSpeedDiv = 7u << 7;
constexpr uint16_t kTbctlClockDivShift = 10;
constexpr uint16_t kTbctlClockDiv = 7u << kTbctlClockDivShift;
// Clearing these bits buffers both compare registers and reloads them when the counter reaches
// zero, so a new duty does not disturb the period under way.
constexpr uint16_t kCmpctlShadowAtZero = 0x000F | 1u << 4 | 1u << 6;
constexpr uint16_t kEtselCmpaUp = 4;
constexpr uint16_t kEtselSelect = 7;
constexpr uint16_t kEtselInterrupt = 1u << 3;
constexpr uint16_t kEtpsPeriod = 3u;
constexpr uint16_t kEtpsPeriodAndCount = 0xFu;

// Action qualifier fields: events at zero, at the period, at CMPA counting
// up; actions 1 drive low, 2 drive high.
constexpr uint16_t kAqZeroLow = 1u << 0;
constexpr uint16_t kAqZeroHigh = 2u << 0;
constexpr uint16_t kAqPeriodLow = 1u << 2;
constexpr uint16_t kAqCmpaUpLow = 1u << 4;
constexpr uint16_t kAqCmpaUpHigh = 2u << 4;

constexpr uint32_t kCfgChip1 = 0x01C14180;
constexpr uint32_t kCfgChip1TimeBaseClock = 1u << 12;
constexpr uint32_t kPscEhrpwm = 17;  // controller 1
constexpr uint32_t kPscEnable = 3;
constexpr uint32_t kMaxDutyPerMille = 1000;
constexpr uint32_t kMaxClockDivExponent = 4;

uint16_t Read(uint32_t module, uint32_t reg) { return board::RegRead16(kModuleBase[module] + reg); }
void Write(uint32_t module, uint32_t reg, uint16_t value) { board::RegWrite16(kModuleBase[module] + reg, value); }
// Bits are cleared before others are set, so a field named in both ends with the new value.
void Modify(uint32_t module, uint32_t reg, uint16_t clear, uint16_t set) {
  Write(module, reg, static_cast<uint16_t>((Read(module, reg) & ~clear) | set));
}

void ConfigureModule(uint32_t module) {
  Write(module, kTbprd, 0);
  Write(module, kTbphs, 0);
  // Leaves the counter counting up with phase loading off and the period buffered. The clock
  // divider exponent is 3, a division by 8, until control code 1 changes it.
  Modify(module, kTbctl, kTbctlCountMode | kTbctlPhaseLoad | kTbctlPeriodDirect | kTbctlHighSpeedDiv | kTbctlClockDiv,
         kTbctlSyncOutOff | 3u << kTbctlClockDivShift);
  Modify(module, kCmpctl, kCmpctlShadowAtZero, 0);
  Write(module, kCmpa, 0);
  Write(module, kCmpb, 0);
  // The compare event is selected but its interrupt stays off, and the zero event period below
  // keeps events from being counted.
  Modify(module, kEtsel, kEtselSelect | kEtselInterrupt, kEtselCmpaUp);
  Modify(module, kEtps, kEtpsPeriod, 0);
}

void EnableEventInterrupt(uint32_t module) {
  Modify(module, kEtsel, kEtselSelect, kEtselCmpaUp | kEtselInterrupt);
  // An event period of 1 raises an interrupt at every compare match.
  Modify(module, kEtps, kEtpsPeriod, 1);
}

void DisableEventInterrupt(uint32_t module) { Modify(module, kEtsel, kEtselSelect | kEtselInterrupt, kEtselCmpaUp); }

// The counter runs from 0 through the register value, so 1000 counts need 999. Periods 0 and 1
// both give 0.
uint16_t PeriodRegister(uint16_t period) { return period > 1 ? static_cast<uint16_t>(period - 1) : 0; }

int32_t ConfigureOutput(const BspWord* args) {
  const uint32_t module = static_cast<uint32_t>(args[0]);
  const uint32_t output = static_cast<uint32_t>(args[1] & 0xFF);
  const uint16_t period = static_cast<uint16_t>(args[2]);
  const uint16_t duty = static_cast<uint16_t>(args[3]);
  // Checked before the first register write, so a refused call changes nothing.
  if (module > 1 || output > 1 || duty > kMaxDutyPerMille) return -1;

  uint16_t actions;
  if (output == 0) {
    // Output A rises at the compare match and falls at the period, while B rises at zero and falls
    // at the match. With period 1000 and duty 250, A is low for the first 250 counts and B is high
    // for them.
    actions = duty != 0 ? kAqCmpaUpHigh | kAqPeriodLow : kAqPeriodLow;
  } else {
    actions = duty != 0 ? kAqCmpaUpLow | kAqZeroHigh : kAqZeroLow;
  }
  Write(module, kAqctl[output], actions);

  // With duty 0 the compare action is dropped, leaving a single action that drives the output low.
  // Module 1 also loses its interrupt and its pending event count.
  if (duty == 0) {
    if (module == 1) {
      DisableEventInterrupt(module);
      Modify(module, kEtps, kEtpsPeriodAndCount, 0);
    }
    Write(module, kTbprd, PeriodRegister(period));
    Write(module, kCmpa, 0);
    return 0;
  }
  // The event interrupt's module starts counting once it has a period.
  const bool start = module == 1 && Read(module, kTbprd) == 0;
  // Halted at zero while period and compare are loaded, so the first period runs from its
  // beginning.
  if (start) {
    Modify(module, kTbctl, kTbctlCountMode, kTbctlStopped);
    Write(module, kTbcnt, 0);
  }
  Write(module, kTbprd, PeriodRegister(period));
  // Scaled from the full period, not the register value: duty 250 of 2000 counts gives 500. The
  // product of at most 1000 * 65535 fits 32 bits.
  Write(module, kCmpa, static_cast<uint16_t>(static_cast<int32_t>(duty) * static_cast<int32_t>(period) / 1000));
  // The interrupt is enabled before the counter runs, so the first compare match is not missed.
  if (start) {
    EnableEventInterrupt(module);
    Modify(module, kTbctl, kTbctlCountMode, 0);
  }
  return 0;
}

}  // namespace

// The handle stays 0 unless the open succeeds, and both ways out lock the system configuration
// registers again.
int32_t pwm_driver_open(uint32_t* handle) {
  *handle = 0;
  UnlockSyscfg();
  const int32_t result = PscSetModuleState(1, kPscEhrpwm, 0, kPscEnable);
  if (result != 0) {
    syslog(LOG_EMERG, "pwm ng1");
    LockSyscfg();
    return result;
  }
  // The modules' registers take their values without a way to fail.
  ConfigureModule(0);
  ConfigureModule(1);
  // Done after both modules are configured, because this one bit lets both time bases run, in step
  // with each other.
  board::RegSetBits32(kCfgChip1, kCfgChip1TimeBaseClock);
  syslog(LOG_EMERG, "pwm ok %x", static_cast<unsigned>(Read(1, kEtsel)));
  LockSyscfg();
  *handle = kDriverHandle;
  return 0;
}

int32_t pwm_driver_ioctl(uint32_t handle, uint32_t code, BspWord* args) {
  if (handle != kDriverHandle) return -1;
  // Read before the code is looked at, so args must point to at least one word for any code.
  const uint32_t module = static_cast<uint32_t>(args[0]);
  switch (code) {
    case 0: return ConfigureOutput(args);
    case 1: {
      const uint32_t exponent = static_cast<uint32_t>(args[1]);
      // The divider is 2 to the exponent: 0 divides by 1 and 4 by 16.
      if (module > 1 || exponent > kMaxClockDivExponent) return -1;
      Modify(module, kTbctl, kTbctlClockDiv, static_cast<uint16_t>(exponent << kTbctlClockDivShift));
      return 0;
    }
    case 2:
      if (module > 1) return -1;
      EnableEventInterrupt(module);
      return 0;
    case 3:
      if (module > 1) return -1;
      DisableEventInterrupt(module);
      return 0;
    default: return -3;
  }
}

// The system configuration module's registers used by the driver layer, and
// its KICK lock.
#pragma once

#include <cstdint>

namespace syscfg {

constexpr uint32_t kKick0 = 0x01C14038;
constexpr uint32_t kKick1 = 0x01C1403C;
constexpr uint32_t kHost1Cfg = 0x01C14044;  // DSP boot address
constexpr uint32_t kPinmux0 = 0x01C14120;   // PINMUX0-19, 4 bytes apart
constexpr uint32_t kKick0Key = 0x83E70B13;
constexpr uint32_t kKick1Key = 0x95A4F1E0;

}  // namespace syscfg

void UnlockSyscfg();
void LockSyscfg();

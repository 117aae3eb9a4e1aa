// The system configuration module (SYSCFG0): pin multiplexing, the DSP boot
// address, the chip configuration registers, behind the KICK lock. While
// locked, writes to anything but the two KICK registers are refused.
// CFGCHIP2's USB0 PHY bits belong to the USB controller.
#pragma once

#include <cstdint>

#include "platform/board/register_block.h"

namespace board {

class Usb0;

class Syscfg : public RegisterBlock {
 public:
  static constexpr uint32_t kBase = 0x01C14000;
  static constexpr uint32_t kSize = 0x1000;

  static constexpr uint32_t kKick0 = 0x38;
  static constexpr uint32_t kKick1 = 0x3C;
  static constexpr uint32_t kHost1Cfg = 0x44;   // DSP boot address, upper 22 bits
  static constexpr uint32_t kPinmux0 = 0x120;   // PINMUX0-19, 4 bytes apart
  static constexpr uint32_t kCfgChip0 = 0x17C;  // CFGCHIP0-4, 4 bytes apart
  static constexpr uint32_t kKick0Key = 0x83E70B13;
  static constexpr uint32_t kKick1Key = 0x95A4F1E0;

  explicit Syscfg(Usb0& usb0);
  void Reset();

  bool Unlocked() const { return Value(kKick0) == kKick0Key && Value(kKick1) == kKick1Key; }
  uint32_t Pinmux(int n) const { return Value(kPinmux0 + 4 * n); }
  uint32_t CfgChip(int n) const;
  // Writes refused because the lock was closed.
  uint32_t RefusedWrites() const { return refused_writes_; }

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

 private:
  Usb0& usb0_;
  uint32_t refused_writes_ = 0;
};

}  // namespace board

// A PLL controller: its registers with their reset values (the boot loader
// has set the clocks up), the GO operation that applies divider changes
// (GOSTAT busy for a moment, DCHANGE cleared), and the master lock in the
// chip configuration that makes the controller read-only.
#pragma once

#include <cstdint>

#include "platform/board/register_block.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Syscfg;

class Pll : public RegisterBlock {
 public:
  static constexpr uint32_t kBase0 = 0x01C11000;
  static constexpr uint32_t kBase1 = 0x01E1A000;
  static constexpr uint32_t kSize = 0x1000;

  static constexpr uint32_t kPllCtl = 0x100;
  static constexpr uint32_t kPllCmd = 0x138;
  static constexpr uint32_t kPllStat = 0x13C;
  static constexpr uint32_t kDChange = 0x144;
  static constexpr uint32_t kGoStat = 1u << 0;

  // lock_register / lock_bit: the master lock of this controller in the
  // chip configuration (CFGCHIP0 bit 4 for controller 0, CFGCHIP3 bit 5
  // for controller 1).
  Pll(vcpu::Cpu& cpu, const Syscfg& syscfg, int lock_register, uint32_t lock_bit);
  void Reset();

  bool Locked() const;
  // GO operations started since reset.
  uint32_t GoOperations() const { return go_operations_; }

  void Write(uint32_t offset, uint32_t value, unsigned width) override;

 private:
  vcpu::Cpu& cpu_;
  const Syscfg& syscfg_;
  int lock_register_;
  uint32_t lock_bit_;
  uint32_t go_operations_ = 0;
};

}  // namespace board

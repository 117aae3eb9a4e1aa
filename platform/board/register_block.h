// A block of 32-bit configuration registers that hold what is written, with
// their reset values: the external memory interface and DDR controller
// settings, and the base of the system configuration and PLL models.
#pragma once

#include <cstdint>
#include <map>

#include "platform/cpu/bus.h"

namespace board {

class RegisterBlock : public Device {
 public:
  explicit RegisterBlock(std::map<uint32_t, uint32_t> reset_values = {});
  void Reset();
  // The register's 32-bit value (0 for one never written and without a
  // reset value).
  uint32_t Value(uint32_t offset) const;

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

 protected:
  // Stores a full 32-bit register value.
  void Store(uint32_t offset, uint32_t value) { regs_[offset & ~3u] = value; }
  // A register's new value when `value` of `width` bytes lands at `offset`
  // of a register that held `old`.
  static uint32_t Merge(uint32_t old, uint32_t offset, uint32_t value, unsigned width);

 private:
  std::map<uint32_t, uint32_t> reset_values_;
  std::map<uint32_t, uint32_t> regs_;
};

}  // namespace board

// A power and sleep controller (PSC0 or PSC1): module control and status
// with the GO command of the always-on domain 0. A transition completes at
// once unless a test stalls the domain.
#pragma once

#include <cstdint>

#include "platform/board/bus.h"

namespace board {

class Psc : public Device {
 public:
  static constexpr uint32_t kBase1 = 0x01E27000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint32_t kModules = 32;
  static constexpr uint32_t kStateEnable = 3;

  Psc();
  void Reset();

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

  // MDSTAT state bits.
  uint32_t State(uint32_t module) const { return module < kModules ? mdstat_[module] & 0x1F : 0; }
  // Fault: a GO on the domain never finishes (PTSTAT stays busy).
  void StallDomain(uint32_t domain, bool stalled);

 private:
  uint32_t mdctl_[kModules];
  uint32_t mdstat_[kModules];
  bool busy_ = false;
  bool stalled_ = false;
};

}  // namespace board

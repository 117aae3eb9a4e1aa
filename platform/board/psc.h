// A power and sleep controller (PSC0 or PSC1): module control and status
// with the GO command of the always-on domain. A transition completes at
// once unless a test holds it.
#pragma once

#include <cstdint>

#include "platform/board/bus.h"

namespace board {

class Psc : public Device {
 public:
  static constexpr uint32_t kPsc1Base = 0x01E27000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr int kModules = 32;
  static constexpr uint32_t kEnabled = 3;  // module state "enable"

  Psc();
  void Reset();

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

  // Test API.
  uint32_t ModuleState(int module) const { return mdstat_[module] & 0x1F; }
  // Transitions never finish: GO stays busy.
  void SetTransitionStuck(bool stuck) { stuck_ = stuck; }

 private:
  uint32_t mdctl_[kModules];
  uint32_t mdstat_[kModules];
  bool busy_ = false;
  bool stuck_ = false;
};

}  // namespace board

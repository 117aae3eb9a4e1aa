// The system configuration module SYSCFG0: the kick registers that lock the
// protected registers, plain storage for those the board does not act on,
// and CFGCHIP2, whose USB0 PHY bits belong to the USB controller.
#pragma once

#include <cstdint>

#include "platform/board/bus.h"

namespace board {

class Usb0;

class Syscfg : public Device {
 public:
  static constexpr uint32_t kBase = 0x01C14000;
  static constexpr uint32_t kSize = 0x1000;

  explicit Syscfg(Usb0& usb0);
  void Reset();

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

  bool Unlocked() const;

 private:
  Usb0& usb0_;
  uint32_t regs_[kSize / 4];
};

}  // namespace board

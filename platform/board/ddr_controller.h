// The DDR2 memory controller and the refresh of its SDRAM. The SDRAM keeps
// its contents while the controller refreshes it (the controller's module
// clocked) or while it refreshes itself: self-refresh, which SDRCR asks for
// with low-power mode on and self-refresh rather than power-down. The
// controller's clock stopping while neither holds loses the contents.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/board/psc.h"
#include "platform/board/register_block.h"

namespace board {

class DdrController : public RegisterBlock {
 public:
  static constexpr uint32_t kBase = 0xB0000000;
  static constexpr uint32_t kSize = 0x8000;
  static constexpr uint32_t kSdrcr = 0x0C;
  static constexpr uint32_t kLowPowerMode = 1u << 31;
  static constexpr uint32_t kClockStop = 1u << 30;
  static constexpr uint32_t kPowerDownMode = 1u << 23;  // clear: self-refresh
  // The controller's module in power and sleep controller 1.
  static constexpr uint32_t kPscModule = 6;

  // lose_contents: the SDRAM forgets what it holds.
  DdrController(Psc& psc1, std::function<void()> lose_contents);
  void Reset();

  // The SDRAM refreshes itself.
  bool SelfRefresh() const;
  // Its clock stands: in self-refresh with the clock stop asked for, or with
  // the controller's module not enabled.
  bool ClockStopped() const;

  void Write(uint32_t offset, uint32_t value, unsigned width) override;

 private:
  void CheckRefresh();

  Psc& psc1_;
  std::function<void()> lose_contents_;
  bool refreshed_ = true;
};

}  // namespace board

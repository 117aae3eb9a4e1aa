#include "platform/board/syscfg.h"

#include "platform/board/usb0.h"

namespace board {
namespace {

constexpr uint32_t kKick0 = 0x38;
constexpr uint32_t kKick1 = 0x3C;
constexpr uint32_t kCfgChip2 = 0x184;
constexpr uint32_t kKick0Unlock = 0x83E70B13;
constexpr uint32_t kKick1Unlock = 0x95A4F1E0;

}  // namespace

Syscfg::Syscfg(Usb0& usb0) : usb0_(usb0) { Reset(); }

void Syscfg::Reset() {
  for (uint32_t& reg : regs_) reg = 0;
}

bool Syscfg::Unlocked() const { return regs_[kKick0 / 4] == kKick0Unlock && regs_[kKick1 / 4] == kKick1Unlock; }

uint32_t Syscfg::Read(uint32_t offset, unsigned /*width*/) {
  if (offset == kCfgChip2) return usb0_.ReadPhyControl();
  return regs_[offset / 4];
}

void Syscfg::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  if (offset == kKick0 || offset == kKick1) {
    regs_[offset / 4] = value;
    return;
  }
  if (!Unlocked()) return;  // protected registers ignore writes while locked
  if (offset == kCfgChip2) {
    usb0_.WritePhyControl(value);
  } else {
    regs_[offset / 4] = value;
  }
}

}  // namespace board

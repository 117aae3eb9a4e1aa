/*
 * Filters register accesses before they reach the plain storage of RegisterBlock. CFGCHIP2 is not
 * stored here: reads and writes of it go to the USB controller, which holds the value.
 */
#include "platform/board/syscfg.h"

#include "platform/board/usb0.h"

namespace board {
namespace {

constexpr uint32_t kRevision = 0x000;
constexpr uint32_t kCfgChip2 = Syscfg::kCfgChip0 + 8;

}  // namespace

Syscfg::Syscfg(Usb0& usb0) : RegisterBlock(std::map<uint32_t, uint32_t>{{kRevision, 0x4E840102}}), usb0_(usb0) {}

void Syscfg::Reset() {
  RegisterBlock::Reset();
  refused_writes_ = 0;
}

uint32_t Syscfg::CfgChip(int n) const {
  const uint32_t offset = kCfgChip0 + 4 * n;
  return offset == kCfgChip2 ? usb0_.ReadPhyControl() : Value(offset);
}

uint32_t Syscfg::Read(uint32_t offset, unsigned width) {
  // Dropping the low two bits catches accesses inside the register too, such as 0x186 for 0x184.
  if ((offset & ~3u) == kCfgChip2) return usb0_.ReadPhyControl();
  return RegisterBlock::Read(offset, width);
}

void Syscfg::Write(uint32_t offset, uint32_t value, unsigned width) {
  const uint32_t reg = offset & ~3u;
  // Tested before the lock, so this write is not counted as refused.
  if (reg == kRevision) return;  // read only
  // The KICK registers stay writable while locked, or the lock could never be opened.
  if (reg != kKick0 && reg != kKick1 && !Unlocked()) {
    ++refused_writes_;
    return;
  }
  if (reg == kCfgChip2) {
    usb0_.WritePhyControl(Merge(usb0_.ReadPhyControl(), offset, value, width));
  } else {
    RegisterBlock::Write(offset, value, width);
  }
}

}  // namespace board

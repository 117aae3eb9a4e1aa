#include "platform/board/syscfg.h"

namespace board {

Syscfg::Syscfg() : RegisterBlock(std::map<uint32_t, uint32_t>{{0x000, 0x4E840102}}) {}  // REVID

void Syscfg::Reset() {
  RegisterBlock::Reset();
  refused_writes_ = 0;
}

void Syscfg::Write(uint32_t offset, uint32_t value, unsigned width) {
  const uint32_t reg = offset & ~3u;
  if (reg == 0x000) return;  // revision: read only
  if (reg != kKick0 && reg != kKick1 && !Unlocked()) {
    ++refused_writes_;
    return;
  }
  RegisterBlock::Write(offset, value, width);
}

}  // namespace board

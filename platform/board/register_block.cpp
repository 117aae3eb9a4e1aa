/*
 * Stores sparse 32-bit registers in a map keyed by word-aligned offset, and serves narrower
 * accesses by shifting and masking within the word.
 */
#include "platform/board/register_block.h"

namespace board {
namespace {

// Full width is a case of its own because shifting a 32-bit value by 32 is undefined.
uint32_t WidthMask(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

}  // namespace

RegisterBlock::RegisterBlock(std::map<uint32_t, uint32_t> reset_values) : reset_values_(std::move(reset_values)) {
  Reset();
}

void RegisterBlock::Reset() { regs_ = reset_values_; }

uint32_t RegisterBlock::Value(uint32_t offset) const {
  auto it = regs_.find(offset & ~3u);
  return it == regs_.end() ? 0 : it->second;
}

uint32_t RegisterBlock::Merge(uint32_t old, uint32_t offset, uint32_t value, unsigned width) {
  // Writing byte 0xAB at offset 0x111 over 0x00000018 shifts by 8 and gives 0x0000AB18.
  const unsigned shift = 8 * (offset & 3);
  const uint32_t mask = WidthMask(width) << shift;
  return (old & ~mask) | ((value << shift) & mask);
}

uint32_t RegisterBlock::Read(uint32_t offset, unsigned width) {
  return (Value(offset) >> (8 * (offset & 3))) & WidthMask(width);
}

void RegisterBlock::Write(uint32_t offset, uint32_t value, unsigned width) {
  Store(offset, Merge(Value(offset), offset, value, width));
}

}  // namespace board

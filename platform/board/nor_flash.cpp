/*
 * Plays the chip's side of the bus: writes step through a command sequence, and the write that
 * completes one changes the array at once, while a busy flag stands for the time the chip would
 * need. Until a scheduled event clears that flag, reads return status instead of contents and
 * writes have no effect. A failing operation changes nothing and schedules no event, so it stays
 * busy until a reset.
 */
#include "platform/board/nor_flash.h"

#include <algorithm>

namespace board {
namespace {

constexpr uint32_t kCommandAddressMask = 0x7FF;
constexpr uint32_t kUnlockAddress1 = 0x555;
constexpr uint32_t kUnlockAddress2 = 0x2AA;
constexpr uint16_t kDq6Toggle = 1u << 6;
constexpr uint16_t kDq5Failed = 1u << 5;
constexpr uint16_t kDq7 = 1u << 7;

struct Transition {
  NorFlash::Cycle from;
  uint32_t address;
  uint16_t data;
  NorFlash::Cycle to;
};

// The unlock cycles of the program and sector-erase sequences.
const Transition kTransitions[] = {
    {NorFlash::Cycle::kRead, kUnlockAddress1, 0xAA, NorFlash::Cycle::kUnlock1},
    {NorFlash::Cycle::kUnlock1, kUnlockAddress2, 0x55, NorFlash::Cycle::kUnlock2},
    {NorFlash::Cycle::kUnlock2, kUnlockAddress1, 0xA0, NorFlash::Cycle::kProgram},
    {NorFlash::Cycle::kUnlock2, kUnlockAddress1, 0x80, NorFlash::Cycle::kEraseSetup},
    {NorFlash::Cycle::kEraseSetup, kUnlockAddress1, 0xAA, NorFlash::Cycle::kEraseUnlock1},
    {NorFlash::Cycle::kEraseUnlock1, kUnlockAddress2, 0x55, NorFlash::Cycle::kEraseUnlock2},
};

}  // namespace

NorFlash::NorFlash(vcpu::Cpu& cpu, std::string file) : cpu_(cpu), image_(cpu, std::move(file), kSize, 0xFF) {}

void NorFlash::Reset() {
  cycle_ = Cycle::kRead;
  busy_ = false;
  failed_ = false;
  // Makes a pending completion event stale. The array was already changed when the operation
  // began, so a cut-off one keeps its full effect.
  ++operation_;
}

uint16_t NorFlash::HalfWord(uint32_t offset) const {
  offset &= (kSize - 1) & ~1u;
  return static_cast<uint16_t>(image_[offset] | image_[offset + 1] << 8);
}

void NorFlash::Load(uint32_t offset, const void* bytes, size_t count) {
  if (offset >= kSize) return;
  count = std::min<size_t>(count, kSize - offset);
  image_.Load(offset, static_cast<const uint8_t*>(bytes), count);
}

uint16_t NorFlash::Status() {
  toggle_ = !toggle_;
  return static_cast<uint16_t>((toggle_ ? kDq6Toggle : 0) | (failed_ ? kDq5Failed : 0) | dq7_);
}

bool NorFlash::StartOperation(vcpu::Nanos duration, uint16_t dq7) {
  busy_ = true;
  dq7_ = dq7;
  if (fail_next_ > 0) {
    --fail_next_;
    failed_ = true;  // toggles until reset
    return false;
  }
  cpu_.ScheduleIn(duration, [this, op = ++operation_] {
    if (op == operation_) busy_ = false;
  });
  return true;
}

void NorFlash::Program(uint32_t offset, uint16_t value) {
  ++programs_;
  // While busy, DQ7 reads as the complement of the data's bit 7: 0x80 for value 0x0000, 0 for
  // 0x0080. A failed start returns before the array is touched.
  if (!StartOperation(kProgramTime, static_cast<uint16_t>(~value & kDq7))) return;
  offset &= ~1u;
  // Programming only clears bits.
  uint8_t* data = image_.Change();
  data[offset] &= static_cast<uint8_t>(value);
  data[offset + 1] &= static_cast<uint8_t>(value >> 8);
}

void NorFlash::EraseSector(uint32_t offset) {
  ++erases_;
  if (!StartOperation(kEraseTime, 0)) return;
  // Any offset in the sector serves: 0x12345 erases 0x10000 to 0x1FFFF.
  std::fill_n(image_.Change() + (offset & ~(kSectorSize - 1)), kSectorSize, 0xFF);
}

uint32_t NorFlash::Read(uint32_t offset, unsigned width) {
  if (busy_) {
    // One status serves both halves, so DQ6 flips once per access and two 32-bit reads in a row
    // differ.
    const uint32_t status = Status();
    return width == 4 ? status | status << 16 : status;
  }
  uint32_t value = 0;
  for (unsigned i = 0; i < width && offset + i < kSize; ++i)
    value |= static_cast<uint32_t>(image_[offset + i]) << (8 * i);
  return value;
}

void NorFlash::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  const uint16_t data = static_cast<uint16_t>(value);
  if (busy_) {
    // Only a failed operation gives way, to the reset command.
    if (failed_ && data == 0xF0) Reset();
    return;
  }
  if (data == 0xF0) {
    cycle_ = Cycle::kRead;
    return;
  }
  // The bus is 16 bits wide, so byte offset 0xAAA is command address 0x555; the mask leaves the
  // upper address bits out of the match.
  const uint32_t address = (offset >> 1) & kCommandAddressMask;
  const Cycle cycle = cycle_;
  cycle_ = Cycle::kRead;  // a cycle that fits no sequence ends it
  if (cycle == Cycle::kProgram) {
    Program(offset, data);
    return;
  }
  if (cycle == Cycle::kEraseUnlock2) {
    if (data == 0x30) EraseSector(offset);
    return;
  }
  for (const Transition& t : kTransitions) {
    // Compares with the saved cycle, not cycle_, so one write advances one step at most.
    if (t.from == cycle && t.address == address && t.data == data) cycle_ = t.to;
  }
}

}  // namespace board

/*
 * Answers 16-bit register accesses by the flags kept for the register: a read hook comes first,
 * then inputs, then built-in behaviour, then the stored value. Models register hooks and inputs
 * beforehand, which sets the flags and fills taken_; Read and Write then follow them. A write
 * lands before its hooks run. The microsecond counter is not ticked but worked out from the CPU
 * clock, a base value and the time that base was set.
 */
#include "platform/board/fpga.h"

#include <algorithm>

namespace board {
namespace {

constexpr uint16_t kUsCounterRun = 1u << 4;

}  // namespace

Fpga::Fpga(vcpu::Cpu& cpu) : cpu_(cpu) {
  for (uint32_t offset : {kVersion, kUsCounterLow, kUsCounterHigh}) Flag(offset, kBuiltInRead);
  for (uint32_t offset : {kControl, kUsCounterLow, kUsCounterHigh, kServicePulse}) Flag(offset, kBuiltInWrite);
  Reset();
}

// Flags, hooks, inputs, the version and the head block stay, so models need not register again
// after a reset.
void Fpga::Reset() {
  std::fill(stored_.begin(), stored_.end(), 0);
  us_base_ = 0;
  us_origin_ = cpu_.Now();
  service_pulses_ = 0;
}

bool Fpga::Flag(uint32_t offset, Flags flag) {
  if (offset % 2 != 0 || offset >= kSize) return false;
  flags_[offset / 2] |= flag;
  return true;
}

// The reference holds only until another register gets its first entry, since taken_ may move when
// it grows.
Fpga::Taken& Fpga::Take(uint32_t offset) {
  uint16_t& index = taken_index_[offset / 2];
  if (index == 0) {
    taken_.emplace_back();
    index = static_cast<uint16_t>(taken_.size());
  }
  return taken_[index - 1];
}

void Fpga::OnRead(uint32_t offset, ReadHook hook) {
  if (Flag(offset, kReadHook)) Take(offset).read = std::move(hook);
}

void Fpga::OnWrite(uint32_t offset, WriteHook hook) {
  if (Flag(offset, kWriteHooks)) Take(offset).writes.push_back(std::move(hook));
}

void Fpga::SetInputs(uint32_t offset, uint16_t mask, uint16_t value) {
  if (!Flag(offset, kInputs)) return;
  Input& in = Take(offset).input;
  // With held 0x1234, mask 0x00F0 and value 0x0050 this gives 0x1254.
  in.held = static_cast<uint16_t>((in.held & ~mask) | (value & mask));
  in.forced |= mask;
}

void Fpga::SetInputSource(uint32_t offset, uint16_t mask, InputSource source) {
  if (!Flag(offset, kInputs)) return;
  Input& in = Take(offset).input;
  in.source_mask = mask;
  in.source = std::move(source);
}

uint32_t Fpga::UsCounter() const {
  if (!(Stored(kControl) & kUsCounterRun)) return us_base_;
  // The unsigned count wraps: started at 0, it reads 0xFFFFFFFF one microsecond later.
  return us_base_ - static_cast<uint32_t>((cpu_.Now() - us_origin_) / vcpu::kMicro);
}

void Fpga::SetUsCounter(uint32_t value) {
  us_base_ = value;
  us_origin_ = cpu_.Now();
}

bool Fpga::DescribeTimeCount(uint32_t offset, TimeCount* count) const {
  if (offset != kUsCounterLow && offset != kUsCounterHigh) return false;
  if (flags_[offset / 2] != (kBuiltInRead | kBuiltInWrite)) return false;  // a hook or an input took it
  count->origin = us_origin_;
  count->period = (Stored(kControl) & kUsCounterRun) ? vcpu::kMicro : 0;
  count->at_origin = us_base_;
  count->down = true;
  count->shift = offset == kUsCounterHigh ? 16 : 0;
  count->mask = 0xFFFF;
  return true;
}

uint16_t Fpga::ReadInput(const Input& input) const {
  if (!input.source) return input.held;
  // Forced bits win over the source: source mask 0x000F with bit 0 forced leaves 0x000E to the
  // source.
  const uint16_t driven = static_cast<uint16_t>(input.source_mask & ~input.forced);
  return static_cast<uint16_t>((input.source() & driven) | (input.held & ~driven));
}

uint16_t Fpga::ReadBuiltIn(uint32_t offset) const {
  switch (offset) {
    case kVersion: return version_;
    case kUsCounterLow: return UsCounter() & 0xFFFF;
    case kUsCounterHigh: return static_cast<uint16_t>(UsCounter() >> 16);
    default: return Stored(offset);
  }
}

uint32_t Fpga::Read(uint32_t offset, unsigned width) {
  offset &= ~1u;
  if (offset >= kHeadBlock && head_block_) return head_block_->Read(offset - kHeadBlock, width);
  const uint8_t flags = flags_[offset / 2];
  if (flags & kReadHook) return TakenAt(offset).read();
  if (flags & kInputs) return ReadInput(TakenAt(offset).input);
  if (flags & kBuiltInRead) return ReadBuiltIn(offset);
  return stored_[offset / 2];
}

void Fpga::Write(uint32_t offset, uint32_t value, unsigned width) {
  offset &= ~1u;
  const uint16_t v = static_cast<uint16_t>(value);
  if (offset >= kHeadBlock && head_block_) {
    head_block_->Write(offset - kHeadBlock, v, width);
  } else {
    WriteRegister(offset, v);
  }
  if (flags_[offset / 2] & kWriteHooks) {
    for (const WriteHook& hook : TakenAt(offset).writes) hook(v);
  }
}

void Fpga::WriteRegister(uint32_t offset, uint16_t v) {
  uint16_t& stored = stored_[offset / 2];
  if (!(flags_[offset / 2] & kBuiltInWrite)) {
    stored = v;
    return;
  }
  switch (offset) {
    case kControl: {
      // Freeze or restart the count at the current value.
      const uint32_t now = UsCounter();
      // The count is taken before this store because UsCounter looks at the stored run bit; taken
      // after it, a restart would subtract the time spent stopped.
      stored = v;
      SetUsCounter(now);
      break;
    }
    // A half is replaced within the current count: at 0x00012345, writing 0 here gives 0x00010000.
    case kUsCounterLow: SetUsCounter((UsCounter() & 0xFFFF0000) | v); break;
    case kUsCounterHigh: SetUsCounter((UsCounter() & 0xFFFF) | static_cast<uint32_t>(v) << 16); break;
    case kServicePulse:
      // The old stored bit must still be there to compare, so writing 1 twice counts one pulse.
      if ((v & 1) && !(stored & 1)) ++service_pulses_;
      stored = v;
      break;
    default: stored = v; break;
  }
}

}  // namespace board

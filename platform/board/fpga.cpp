#include "platform/board/fpga.h"

namespace board {
namespace {

constexpr uint16_t kUsCounterRun = 1u << 4;

}  // namespace

Fpga::Fpga(vcpu::Cpu& cpu) : cpu_(cpu) { Reset(); }

void Fpga::Reset() {
  regs_.clear();
  us_base_ = 0;
  us_origin_ = cpu_.Now();
  service_pulses_ = 0;
}

void Fpga::SetInputs(uint32_t offset, uint16_t mask, uint16_t value) {
  uint16_t& in = inputs_[offset];
  in = static_cast<uint16_t>((in & ~mask) | (value & mask));
  forced_[offset] |= mask;
}

void Fpga::SetInputSource(uint32_t offset, uint16_t mask, InputSource source) {
  sources_[offset] = Source{mask, std::move(source)};
}

uint16_t Fpga::Stored(uint32_t offset) const {
  auto it = regs_.find(offset);
  return it == regs_.end() ? 0 : it->second;
}

uint32_t Fpga::UsCounter() const {
  if (!(Stored(kControl) & kUsCounterRun)) return us_base_;
  return us_base_ - static_cast<uint32_t>((cpu_.Now() - us_origin_) / vcpu::kMicro);
}

void Fpga::SetUsCounter(uint32_t value) {
  us_base_ = value;
  us_origin_ = cpu_.Now();
}

uint32_t Fpga::Read(uint32_t offset, unsigned width) {
  offset &= ~1u;
  if (offset >= kHeadBlock && head_block_) return head_block_->Read(offset - kHeadBlock, width);
  if (auto hook = read_hooks_.find(offset); hook != read_hooks_.end()) return hook->second();
  if (auto source = sources_.find(offset); source != sources_.end()) {
    auto in = inputs_.find(offset);
    auto forced = forced_.find(offset);
    const uint16_t held = in == inputs_.end() ? 0 : in->second;
    const uint16_t driven =
        static_cast<uint16_t>(source->second.mask & ~(forced == forced_.end() ? 0 : forced->second));
    return static_cast<uint16_t>((source->second.read() & driven) | (held & ~driven));
  }
  if (auto in = inputs_.find(offset); in != inputs_.end()) return in->second;
  switch (offset) {
    case kVersion: return version_;
    case kUsCounterLow: return UsCounter() & 0xFFFF;
    case kUsCounterHigh: return UsCounter() >> 16;
    default: return Stored(offset);
  }
}

void Fpga::Write(uint32_t offset, uint32_t value, unsigned width) {
  offset &= ~1u;
  const uint16_t v = static_cast<uint16_t>(value);
  if (offset >= kHeadBlock && head_block_) {
    head_block_->Write(offset - kHeadBlock, v, width);
  } else {
    WriteRegister(offset, v);
  }
  if (auto hooks = write_hooks_.find(offset); hooks != write_hooks_.end()) {
    for (const WriteHook& hook : hooks->second) hook(v);
  }
}

void Fpga::WriteRegister(uint32_t offset, uint16_t v) {
  switch (offset) {
    case kControl: {
      // Freeze or restart the count at the current value.
      const uint32_t now = UsCounter();
      regs_[offset] = v;
      SetUsCounter(now);
      break;
    }
    case kUsCounterLow: SetUsCounter((UsCounter() & 0xFFFF0000) | v); break;
    case kUsCounterHigh: SetUsCounter((UsCounter() & 0xFFFF) | static_cast<uint32_t>(v) << 16); break;
    case kServicePulse:
      if ((v & 1) && !(Stored(offset) & 1)) ++service_pulses_;
      regs_[offset] = v;
      break;
    default: regs_[offset] = v; break;
  }
}

}  // namespace board

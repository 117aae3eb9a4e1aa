// The EDMA3 channel controller CC0 with its transfer controllers folded in.
// Channel n runs PaRAM set n. A trigger (manual through ESR, or a chain from
// a completing transfer) moves one AB-synchronised frame, BCNT arrays of
// ACNT bytes, in the time its bytes take at the controller's rate, then
// steps the set to its next frame or, after the last one, reports the
// completion code in IPR and loads the linked set (the null set for link
// 0xFFFF). The firmware uses only AB-synchronised sets; an A-synchronised
// set, or a frame that reaches no memory or device, is a transfer fault:
// nothing completes.
#pragma once

#include <cstdint>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Edma : public Device {
 public:
  static constexpr uint32_t kBase = 0x01C00000;
  static constexpr uint32_t kSize = 0x8000;
  static constexpr uint32_t kChannels = 32;
  static constexpr uint32_t kParamSets = 128;
  static constexpr uint64_t kBytesPerSecond = 200000000;

  // One PaRAM set, words in register order.
  struct ParamSet {
    uint32_t opt, src, a_b_cnt, dst, src_dst_bidx, link_bcntrld, src_dst_cidx, ccnt;
  };
  static_assert(sizeof(ParamSet) == 32, "a PaRAM set is eight words");

  explicit Edma(vcpu::Cpu& cpu);
  void Reset();

  // Test API.
  const ParamSet& Param(uint32_t set) const { return param_[set % kParamSets]; }
  bool Busy(uint32_t channel) const { return channel < kChannels && busy_[channel]; }
  // Transfers dropped since reset (unsupported set or nothing at an address).
  uint32_t Faults() const { return faults_; }
  // Stops the controller from finishing anything until released (a stalled
  // bus): triggered frames stay in flight. A board reset keeps the stall.
  void Stall(bool stalled);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

 private:
  void Trigger(uint32_t channel);
  void StartFrame(uint32_t channel);
  void FinishFrame(uint32_t channel);
  bool MoveFrame(const ParamSet& set);
  void Complete(uint32_t channel, bool final_frame);

  vcpu::Cpu& cpu_;
  ParamSet param_[kParamSets];
  uint32_t er_ = 0, emr_ = 0, ipr_ = 0, ier_ = 0;
  bool busy_[kChannels];
  vcpu::EventId frame_event_[kChannels];
  uint32_t faults_ = 0;
  bool stalled_ = false;
  uint32_t stalled_frames_ = 0;  // bitmap of channels whose frame waits for the bus
};

}  // namespace board

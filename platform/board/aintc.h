// The ARM interrupt controller (AINTC): system events latch in the status
// registers, enabled ones are mapped to channels, channels 2-31 reach the
// processor's IRQ line in priority order (lower channel first, then lower
// event). A nesting level lets only higher-priority channels through.
#pragma once

#include <cstdint>

#include "platform/cpu/bus.h"

namespace vcpu {
class Cpu;
}

namespace board {

class Aintc : public Device {
 public:
  static constexpr uint32_t kBase = 0xFFFEE000;
  static constexpr uint32_t kSize = 0x2000;
  static constexpr uint32_t kEvents = 101;

  explicit Aintc(vcpu::Cpu& cpu);
  void Reset();
  // A device pulses its system event.
  void Raise(uint32_t event);
  bool Pending(uint32_t event) const;
  bool Enabled(uint32_t event) const;
  uint8_t Channel(uint32_t event) const { return event < kEvents ? cmr_[event] : 0; }

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

 private:
  static constexpr int kWords = 4;
  // Highest-priority pending enabled event of the host interrupt (0 FIQ,
  // 1 IRQ) that its nesting level lets through; -1 for none.
  int Prioritised(int host) const;
  // Works out both hosts' events again.
  void Prioritise() const;
  // The events, their enables, channels or the nesting levels changed.
  void Changed() { prioritised_known_ = false; }
  void UpdateLine();
  void SetBit(uint32_t* words, uint32_t event, bool on);

  vcpu::Cpu& cpu_;
  uint32_t raw_[kWords];
  uint32_t enable_[kWords];
  uint8_t cmr_[kWords * 32];
  uint32_t ger_;
  uint32_t hier_;
  uint32_t nest_level_[2];
  // Prioritised of each host as last worked out: interrupts are raised,
  // taken and acknowledged far more often than they change these.
  mutable int prioritised_[2];
  mutable bool prioritised_known_ = false;
};

}  // namespace board

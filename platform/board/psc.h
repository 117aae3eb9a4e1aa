// A power and sleep controller (PSC0 or PSC1): per module a control register
// (next state, local reset) and a status register, and per power domain a
// GO command whose transition takes a moment (PTSTAT busy) and then moves
// every module of the domain to its next state.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Psc : public Device {
 public:
  static constexpr uint32_t kBase0 = 0x01C10000;
  static constexpr uint32_t kBase1 = 0x01E27000;
  static constexpr uint32_t kSize = 0x1000;

  static constexpr uint32_t kPtCmd = 0x120;
  static constexpr uint32_t kPtStat = 0x128;
  static constexpr uint32_t kMdStat0 = 0x800;
  static constexpr uint32_t kMdCtl0 = 0xA00;
  static constexpr uint32_t kModules = 32;
  static constexpr uint32_t kStateEnable = 3;
  static constexpr uint32_t kDspModule = 15;  // PSC0: the DSP, power domain 1

  // index 0 or 1: which controller; enabled_at_reset: a bit for each module
  // that leaves reset enabled (the boot loader's).
  Psc(vcpu::Cpu& cpu, int index, uint32_t enabled_at_reset = 0);
  void Reset();

  // MDSTAT bits 0-5.
  uint32_t State(uint32_t module) const { return module < kModules ? state_[module] : 0; }
  // MDCTL bit 8: the module's local reset released.
  bool LocalResetReleased(uint32_t module) const;
  // Transitions started by GO commands since reset.
  uint32_t Transitions() const { return transitions_; }

  // Called after a module's state or local reset changed.
  void OnModuleChange(std::function<void(uint32_t module)> listener) { listeners_.push_back(std::move(listener)); }
  // Fault: a GO on the domain never finishes (PTSTAT stays busy).
  void StallDomain(uint32_t domain, bool stalled);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

 private:
  uint32_t DomainOf(uint32_t module) const { return index_ == 0 && module == kDspModule ? 1 : 0; }
  void StartTransition(uint32_t domain);
  void FinishTransition(uint32_t domain);
  void Notify(uint32_t module);

  vcpu::Cpu& cpu_;
  int index_;
  uint32_t enabled_at_reset_;
  uint32_t mdctl_[kModules];
  uint32_t state_[kModules];
  uint32_t ptstat_ = 0;
  uint32_t stalled_domains_ = 0;
  uint32_t transitions_ = 0;
  std::vector<std::function<void(uint32_t)>> listeners_;
};

}  // namespace board

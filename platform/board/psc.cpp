/*
 * Simulates power state changes of modules grouped in domains. Control writes record the wanted
 * state, a GO command marks the domain busy and schedules the end of its transition, and that end
 * copies the wanted states over and tells the listeners. Local reset skips this path and reaches
 * listeners straight from the write.
 */
#include "platform/board/psc.h"

namespace board {
namespace {

constexpr vcpu::Nanos kTransitionTime = 20 * vcpu::kMicro;
constexpr uint32_t kNextStateMask = 0x1F;
constexpr uint32_t kLocalResetReleased = 1u << 8;
constexpr uint32_t kModuleClockOn = 1u << 12;
constexpr uint32_t kDomains = 2;

}  // namespace

Psc::Psc(vcpu::Cpu& cpu, int index, uint32_t enabled_at_reset)
    : cpu_(cpu), index_(index), enabled_at_reset_(enabled_at_reset) {
  // Fills mdctl_ and state_, which have no initial values of their own.
  Reset();
}

void Psc::Reset() {
  for (uint32_t m = 0; m < kModules; ++m) {
    // Wanted and current state start equal, so a GO without a prior control write changes no
    // module. A mask of 0x5 enables modules 0 and 2.
    mdctl_[m] = state_[m] = (enabled_at_reset_ >> m & 1) ? kStateEnable : 0;
  }
  ptstat_ = 0;
  transitions_ = 0;
}

bool Psc::LocalResetReleased(uint32_t module) const {
  return module < kModules && (mdctl_[module] & kLocalResetReleased);
}

void Psc::StallDomain(uint32_t domain, bool stalled) {
  if (domain >= kDomains) return;
  const uint32_t bit = 1u << domain;
  stalled_domains_ = stalled ? stalled_domains_ | bit : stalled_domains_ & ~bit;
}

void Psc::Notify(uint32_t module) {
  for (auto& listener : listeners_) listener(module);
}

void Psc::StartTransition(uint32_t domain) {
  const uint32_t bit = 1u << domain;
  if (ptstat_ & bit) return;  // one transition per domain at a time
  ptstat_ |= bit;
  ++transitions_;
  // A stalled domain stays busy because no end is scheduled; lifting the stall later does not
  // schedule one either.
  if (stalled_domains_ & bit) return;
  cpu_.ScheduleIn(kTransitionTime, [this, domain] { FinishTransition(domain); });
}

void Psc::FinishTransition(uint32_t domain) {
  // Cleared before the listeners run, so one that reads PTSTAT finds the domain idle.
  ptstat_ &= ~(1u << domain);
  for (uint32_t m = 0; m < kModules; ++m) {
    const uint32_t next = mdctl_[m] & kNextStateMask;
    if (DomainOf(m) != domain || state_[m] == next) continue;
    state_[m] = next;
    Notify(m);
  }
}

uint32_t Psc::Read(uint32_t offset, unsigned /*width*/) {
  offset &= ~3u;
  if (offset == kPtStat) return ptstat_;
  if (offset >= kMdStat0 && offset < kMdStat0 + 4 * kModules) {
    const uint32_t m = (offset - kMdStat0) / 4;
    // An enabled module with its local reset released reads 0x3 | 0x100 | 0x1000 = 0x1103.
    return state_[m] | (mdctl_[m] & kLocalResetReleased) | (state_[m] == kStateEnable ? kModuleClockOn : 0);
  }
  if (offset >= kMdCtl0 && offset < kMdCtl0 + 4 * kModules) return mdctl_[(offset - kMdCtl0) / 4];
  return 0;
}

void Psc::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  offset &= ~3u;
  if (offset == kPtCmd) {
    for (uint32_t d = 0; d < kDomains; ++d) {
      if (value >> d & 1) StartTransition(d);
    }
    return;
  }
  if (offset >= kMdCtl0 && offset < kMdCtl0 + 4 * kModules) {
    const uint32_t m = (offset - kMdCtl0) / 4;
    const bool reset_changed = (mdctl_[m] ^ value) & kLocalResetReleased;
    mdctl_[m] = value;
    // The local reset takes effect at once; a state change waits for GO.
    if (reset_changed) Notify(m);
  }
}

}  // namespace board

#include "platform/board/psc.h"

namespace board {
namespace {

constexpr uint32_t kPtcmd = 0x120;
constexpr uint32_t kPtstat = 0x128;
constexpr uint32_t kMdstat = 0x800;
constexpr uint32_t kMdctl = 0xA00;
constexpr uint32_t kGo = 1u << 0;
constexpr uint32_t kNextState = 0x1F;

}  // namespace

Psc::Psc() { Reset(); }

void Psc::Reset() {
  for (uint32_t m = 0; m < kModules; ++m) mdctl_[m] = mdstat_[m] = 0;
  busy_ = false;
}

uint32_t Psc::Read(uint32_t offset, unsigned /*width*/) {
  if (offset >= kMdstat && offset < kMdstat + 4 * kModules) return mdstat_[(offset - kMdstat) / 4];
  if (offset >= kMdctl && offset < kMdctl + 4 * kModules) return mdctl_[(offset - kMdctl) / 4];
  if (offset == kPtstat) return busy_ ? kGo : 0;
  return 0;
}

void Psc::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  if (offset >= kMdctl && offset < kMdctl + 4 * kModules) {
    mdctl_[(offset - kMdctl) / 4] = value;
  } else if (offset == kPtcmd && (value & kGo)) {
    busy_ = stalled_;
    if (stalled_) return;
    for (uint32_t m = 0; m < kModules; ++m) mdstat_[m] = mdctl_[m] & kNextState;
  }
}

void Psc::StallDomain(uint32_t domain, bool stalled) {
  if (domain == 0) stalled_ = stalled;
}

}  // namespace board

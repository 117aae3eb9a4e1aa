/*
 * Keeps the latched events, their enables, their channels and two nesting levels, and derives from
 * them the winning event of each host interrupt. A device's Raise and the firmware's register
 * writes both end in UpdateLine, which drives the processor's IRQ line. The winners are cached:
 * code that alters an event word, a channel or a nesting level must call Changed before
 * UpdateLine, or the line follows a stale result. The global and host enables only gate the line,
 * so changing them leaves the cache valid.
 */
#include "platform/board/aintc.h"

#include <cstring>

#include "platform/cpu/vcpu.h"

namespace board {
namespace {

constexpr uint32_t kGer = 0x010;
constexpr uint32_t kSisr = 0x020;
constexpr uint32_t kSicr = 0x024;
constexpr uint32_t kEisr = 0x028;
constexpr uint32_t kEicr = 0x02C;
constexpr uint32_t kHieisr = 0x034;
constexpr uint32_t kHieicr = 0x038;
constexpr uint32_t kSrsr = 0x200;
constexpr uint32_t kSecr = 0x280;
constexpr uint32_t kEsr = 0x300;
constexpr uint32_t kEcr = 0x380;
constexpr uint32_t kCmr = 0x400;
constexpr uint32_t kCmrEnd = 0x468;
constexpr uint32_t kHipir1 = 0x900;
constexpr uint32_t kHipir2 = 0x904;
constexpr uint32_t kHinlr1 = 0x1100;
constexpr uint32_t kHinlr2 = 0x1104;
constexpr uint32_t kHier = 0x1500;

constexpr uint32_t kNone = 0x80000000;
// Channels are 8-bit, at most 255, so a level of 256 holds nothing back after a reset.
constexpr uint32_t kResetNestLevel = 0x100;

}  // namespace

Aintc::Aintc(vcpu::Cpu& cpu) : cpu_(cpu) { Reset(); }

void Aintc::Reset() {
  std::memset(raw_, 0, sizeof raw_);
  std::memset(enable_, 0, sizeof enable_);
  std::memset(cmr_, 0, sizeof cmr_);
  ger_ = 0;
  hier_ = 0;
  nest_level_[0] = nest_level_[1] = kResetNestLevel;
  // The cache must be dropped before the line is worked out, since the arrays were cleared without
  // SetBit.
  Changed();
  UpdateLine();
}

// Ignores events from 101 up, which the 10-bit index registers can name. The cache is dropped only
// when the bit really flips, so raising an event that is already latched costs no new search.
void Aintc::SetBit(uint32_t* words, uint32_t event, bool on) {
  if (event >= kEvents) return;
  const uint32_t bit = 1u << (event % 32);
  uint32_t& word = words[event / 32];
  if (((word & bit) != 0) == on) return;
  word ^= bit;
  Changed();
}

void Aintc::Raise(uint32_t event) {
  SetBit(raw_, event, true);
  UpdateLine();
}

bool Aintc::Pending(uint32_t event) const { return event < kEvents && (raw_[event / 32] >> (event % 32) & 1); }

bool Aintc::Enabled(uint32_t event) const { return event < kEvents && (enable_[event / 32] >> (event % 32) & 1); }

int Aintc::Prioritised(int host) const {
  if (!prioritised_known_) Prioritise();
  return prioritised_[host];
}

// Visits only the set bits of each word, lowest first. Because a later event must have a strictly
// lower channel to win, equal channels go to the lower event: events 20 and 40 both on channel 5
// give 20.
void Aintc::Prioritise() const {
  static_assert(kEvents % 32 != 0 && (kEvents + 31) / 32 == kWords, "the last word holds the last events");
  uint32_t best_channel[2] = {0, 0};
  prioritised_[0] = prioritised_[1] = -1;
  for (int word = 0; word < kWords; ++word) {
    uint32_t events = raw_[word] & enable_[word];
    // 101 events leave 5 in the last word, so the mask is 0x1F and keeps events 96 to 100.
    if (word == kWords - 1) events &= (1u << (kEvents % 32)) - 1;  // no events beyond the last
    for (; events != 0; events &= events - 1) {
      const uint32_t e = static_cast<uint32_t>(word) * 32 + static_cast<uint32_t>(__builtin_ctz(events));
      const uint32_t channel = cmr_[e];
      const int host = channel < 2 ? 0 : 1;  // FIQ, IRQ
      // The level itself is shut out too: at level 5 the IRQ host still gets channels 2 to 4.
      if (channel >= nest_level_[host]) continue;
      if (prioritised_[host] < 0 || channel < best_channel[host]) {
        prioritised_[host] = static_cast<int>(e);
        best_channel[host] = channel;
      }
    }
  }
  prioritised_known_ = true;
}

// Only host 1 reaches the processor here; the FIQ winner can merely be read through kHipir1.
void Aintc::UpdateLine() { cpu_.SetIrqLine((ger_ & 1) && (hier_ & 2) && Prioritised(1) >= 0); }

uint32_t Aintc::Read(uint32_t offset, unsigned /*width*/) {
  if (offset >= kCmr && offset < kCmrEnd) {
    const uint32_t first = offset - kCmr;
    // Four channels make one word, the lowest event in the lowest byte. The top byte is widened
    // before its shift so that it cannot run into an int's sign bit.
    return cmr_[first] | cmr_[first + 1] << 8 | cmr_[first + 2] << 16 | static_cast<uint32_t>(cmr_[first + 3]) << 24;
  }
  if (offset >= kSrsr && offset < kSrsr + 16) return raw_[(offset - kSrsr) / 4];
  if (offset >= kSecr && offset < kSecr + 16) {
    const int i = (offset - kSecr) / 4;
    return raw_[i] & enable_[i];
  }
  if (offset >= kEsr && offset < kEsr + 16) return enable_[(offset - kEsr) / 4];
  if (offset >= kEcr && offset < kEcr + 16) return enable_[(offset - kEcr) / 4];
  switch (offset) {
    case kGer: return ger_;
    case kHipir1:
    case kHipir2: {
      const int e = Prioritised(offset == kHipir1 ? 0 : 1);
      return e < 0 ? kNone : static_cast<uint32_t>(e);
    }
    case kHinlr1: return nest_level_[0];
    case kHinlr2: return nest_level_[1];
    case kHier: return hier_;
    default: return 0;
  }
}

void Aintc::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  if (offset >= kCmr && offset < kCmrEnd) {
    const uint32_t first = offset - kCmr;
    for (int i = 0; i < 4; ++i) cmr_[first + i] = static_cast<uint8_t>(value >> (8 * i));
    Changed();
  } else if (offset >= kSrsr && offset < kSrsr + 16) {
    raw_[(offset - kSrsr) / 4] |= value;
    Changed();
  } else if (offset >= kSecr && offset < kSecr + 16) {
    // Clears the latched event whether or not it is enabled, although a read of the same register
    // shows enabled events only.
    raw_[(offset - kSecr) / 4] &= ~value;
    Changed();
  } else if (offset >= kEsr && offset < kEsr + 16) {
    enable_[(offset - kEsr) / 4] |= value;
    Changed();
  } else if (offset >= kEcr && offset < kEcr + 16) {
    enable_[(offset - kEcr) / 4] &= ~value;
    Changed();
  } else {
    switch (offset) {
      case kGer: ger_ = value & 1; break;
      case kSisr: SetBit(raw_, value & 0x3FF, true); break;
      case kSicr: SetBit(raw_, value & 0x3FF, false); break;
      case kEisr: SetBit(enable_, value & 0x3FF, true); break;
      case kEicr: SetBit(enable_, value & 0x3FF, false); break;
      case kHieisr: hier_ |= 1u << (value & 1); break;
      case kHieicr: hier_ &= ~(1u << (value & 1)); break;
      case kHinlr1:
      case kHinlr2:
        // Bit 31 must accompany a new level: 0x80000005 sets level 5, while a plain 5 changes
        // nothing. Nine bits are kept so that the reset level 0x100 can be written back.
        if (value & 0x80000000) nest_level_[offset == kHinlr1 ? 0 : 1] = value & 0x1FF;
        Changed();
        break;
      case kHier: hier_ = value & 3; break;
      default: break;
    }
  }
  UpdateLine();
}

}  // namespace board

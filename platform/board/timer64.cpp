#include "platform/board/timer64.h"

#include "platform/board/aintc.h"

namespace board {
namespace {

constexpr uint32_t kTim12 = 0x10;
constexpr uint32_t kTim34 = 0x14;
constexpr uint32_t kPrd12 = 0x18;
constexpr uint32_t kPrd34 = 0x1C;
constexpr uint32_t kTcr = 0x20;
constexpr uint32_t kTgcr = 0x24;
constexpr uint32_t kWdtcr = 0x28;
constexpr uint32_t kIntCtlStat = 0x44;

constexpr uint32_t kTgcrTim12Rs = 1u << 0;
constexpr uint32_t kTgcrTim34Rs = 1u << 1;
constexpr uint32_t kIntPrdEn12 = 1u << 0;
constexpr uint32_t kIntPrdStat12 = 1u << 1;
constexpr uint32_t kWdEnable = 1u << 14;
constexpr uint32_t kWdKey1 = 0xA5C6;
constexpr uint32_t kWdKey2 = 0xDA7E;

// Counts and nanoseconds in lowest terms (24 MHz: 3 counts per 125 ns),
// split into whole groups and a remainder so that no product overflows 64
// bits and every result is the exact floor (or ceiling).
constexpr uint64_t Gcd(uint64_t a, uint64_t b) { return b == 0 ? a : Gcd(b, a % b); }
constexpr uint64_t kNanosPerGroup = 1000000000u / Gcd(1000000000u, Timer64::kClockHz);
constexpr uint64_t kCountsPerGroup = Timer64::kClockHz / Gcd(1000000000u, Timer64::kClockHz);
// Below this many nanoseconds (some 190 years) the product does not
// overflow: one multiplication and one division by a constant.
constexpr uint64_t kDirectNanos = ~uint64_t{0} / kCountsPerGroup;

vcpu::Nanos CountsToNanos(uint64_t counts) {
  return counts / kCountsPerGroup * kNanosPerGroup + counts % kCountsPerGroup * kNanosPerGroup / kCountsPerGroup;
}
// The first nanosecond at which `counts` have passed.
vcpu::Nanos CountsToNanosUp(uint64_t counts) {
  return counts / kCountsPerGroup * kNanosPerGroup +
         (counts % kCountsPerGroup * kNanosPerGroup + kCountsPerGroup - 1) / kCountsPerGroup;
}
inline uint64_t NanosToCounts(vcpu::Nanos nanos) {
  if (nanos < kDirectNanos) return nanos * kCountsPerGroup / kNanosPerGroup;
  return nanos / kNanosPerGroup * kCountsPerGroup + nanos % kNanosPerGroup * kCountsPerGroup / kNanosPerGroup;
}

}  // namespace

Timer64::Timer64(vcpu::Cpu& cpu, Aintc& aintc, uint32_t event12) : cpu_(cpu), aintc_(aintc), event12_(event12) {}

void Timer64::Reset() {
  cpu_.Cancel(period_event_);
  cpu_.Cancel(watchdog_event_);
  prd12_ = prd34_ = tcr_ = tgcr_ = intctlstat_ = wdtcr_ = 0;
  running12_ = running34_ = false;
  base12_ = base34_ = 0;
  watchdog_key1_ = watchdog_active_ = false;
}

inline uint64_t Timer64::CountsSince(vcpu::Nanos origin) const { return NanosToCounts(cpu_.Now() - origin); }

uint32_t Timer64::Count12() const {
  if (!running12_) return base12_;
  const uint64_t period = static_cast<uint64_t>(prd12_) + 1;
  return static_cast<uint32_t>((base12_ + CountsSince(origin12_)) % period);
}

uint32_t Timer64::Count34() const {
  if (!running34_) return base34_;
  return static_cast<uint32_t>(base34_ + CountsSince(origin34_));
}

void Timer64::Reschedule12() {
  cpu_.Cancel(period_event_);
  if (!running12_) return;
  const uint64_t period = static_cast<uint64_t>(prd12_) + 1;
  const uint64_t now_count = base12_ + CountsSince(origin12_);
  const uint64_t next = (now_count / period + 1) * period - base12_;
  // The tick does not end a spin: a busy wait on the clock stays cheap.
  // Rounded up, so that at the event the count has reached the period and
  // the next one is scheduled after it.
  period_event_ = cpu_.Schedule(
      origin12_ + CountsToNanosUp(next), [this] { OnPeriod12(); }, true);
}

void Timer64::OnPeriod12() {
  period_event_ = vcpu::EventId();
  if (intctlstat_ & kIntPrdEn12) {
    intctlstat_ |= kIntPrdStat12;
    aintc_.Raise(event12_);
  }
  Reschedule12();
}

void Timer64::SetControl(uint32_t tgcr, uint32_t tcr) {
  // Freeze the counts as they stood under the old settings, then restart
  // the clocks under the new ones.
  const uint32_t c12 = Count12(), c34 = Count34();
  tgcr_ = tgcr;
  tcr_ = tcr;
  running12_ = !WatchdogMode() && (tgcr_ & kTgcrTim12Rs) && ((tcr_ >> 6) & 3) != 0;
  running34_ = !WatchdogMode() && (tgcr_ & kTgcrTim34Rs) && ((tcr_ >> 22) & 3) != 0;
  base12_ = c12;
  base34_ = c34;
  origin12_ = origin34_ = cpu_.Now();
  if (!(tgcr_ & kTgcrTim12Rs)) base12_ = 0;
  if (!(tgcr_ & kTgcrTim34Rs)) base34_ = 0;
  Reschedule12();
}

void Timer64::WriteWatchdogControl(uint32_t value) {
  const uint32_t key = value >> 16;
  wdtcr_ = (wdtcr_ & 0xFFFF0000) | (value & 0xFFFF) | (wdtcr_ & kWdEnable) | (value & kWdEnable);
  if (key == kWdKey1) {
    watchdog_key1_ = true;
    return;
  }
  if (key != kWdKey2 || !watchdog_key1_) {
    watchdog_key1_ = false;
    return;
  }
  watchdog_key1_ = false;
  if (!WatchdogMode() || !(wdtcr_ & kWdEnable)) return;
  // Armed or serviced: the 64-bit count restarts and times out at the period.
  watchdog_active_ = true;
  const uint64_t period = (static_cast<uint64_t>(prd34_) << 32 | prd12_) + 1;
  cpu_.Cancel(watchdog_event_);
  watchdog_event_ = cpu_.ScheduleIn(CountsToNanos(period), [this] {
    watchdog_event_ = vcpu::EventId();
    if (on_watchdog_) on_watchdog_();
  });
}

uint32_t Timer64::Read(uint32_t offset, unsigned /*width*/) {
  switch (offset) {
    case kTim12: return Count12();
    case kTim34: return Count34();
    case kPrd12: return prd12_;
    case kPrd34: return prd34_;
    case kTcr: return tcr_;
    case kTgcr: return tgcr_;
    case kWdtcr: return wdtcr_;
    case kIntCtlStat: return intctlstat_;
    default: return 0;
  }
}

// The 3:4 half free-runs: its count moves on with time alone.
int64_t Timer64::CountReachedAt(uint32_t offset, uint32_t counts) const {
  if (offset != kTim34 || !running34_) return -1;
  return static_cast<int64_t>(origin34_ + CountsToNanosUp(CountsSince(origin34_) + counts));
}

void Timer64::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  switch (offset) {
    case kTim12:
      base12_ = value;
      origin12_ = cpu_.Now();
      Reschedule12();
      break;
    case kTim34:
      base34_ = value;
      origin34_ = cpu_.Now();
      break;
    case kPrd12:
      prd12_ = value;
      Reschedule12();
      break;
    case kPrd34: prd34_ = value; break;
    case kTcr: SetControl(tgcr_, value); break;
    case kTgcr: SetControl(value, tcr_); break;
    case kWdtcr: WriteWatchdogControl(value); break;
    case kIntCtlStat:
      // Status bits clear when written with 1.
      intctlstat_ = (value & 0x00050005) | (intctlstat_ & ~value & 0x000A000A);
      break;
    default: break;
  }
}

}  // namespace board

/*
 * Computes the counter from elapsed time instead of stepping it: base_count_ is the count at
 * origin_, and Counter adds the ticks since. A write to a setup register samples the count, stores
 * the value and calls Rebase, which restarts the origin and lets ScheduleEvent place the next
 * compare match. OnCompareMatch counts matches and raises the interrupt at the number set in ETPS;
 * matches then stop being scheduled until ETCLR clears the flag.
 */
#include "platform/board/ehrpwm.h"

#include "platform/board/aintc.h"

namespace board {
namespace {

constexpr uint32_t kTbctl = 0x00;
constexpr uint32_t kTbphs = 0x06;
constexpr uint32_t kTbcnt = 0x08;
constexpr uint32_t kTbprd = 0x0A;
constexpr uint32_t kCmpctl = 0x0E;
constexpr uint32_t kCmpa = 0x12;
constexpr uint32_t kCmpb = 0x14;
constexpr uint32_t kAqctla = 0x16;
constexpr uint32_t kAqctlb = 0x18;
constexpr uint32_t kEtsel = 0x32;
constexpr uint32_t kEtps = 0x34;
constexpr uint32_t kEtflg = 0x36;
constexpr uint32_t kEtclr = 0x38;

constexpr uint16_t kEtselCmpaUp = 4;
constexpr uint16_t kEtselIntEnable = 1u << 3;
constexpr uint16_t kEtInt = 1u << 0;

constexpr uint32_t kHighSpeedDividers[8] = {1, 2, 4, 6, 8, 10, 12, 14};
// Module clocks per 100 ns, so that tick arithmetic stays far from overflow.
constexpr uint64_t kClocksPer100Ns = Ehrpwm::kModuleClockHz / 10000000;

}  // namespace

Ehrpwm::Ehrpwm(vcpu::Cpu& cpu, Aintc& aintc, uint32_t event) : cpu_(cpu), aintc_(aintc), event_(event) { Reset(); }

void Ehrpwm::Reset() {
  cpu_.Cancel(match_event_);
  tbctl_ = kFreeze;
  tbphs_ = tbprd_ = cmpctl_ = cmpa_ = cmpb_ = aqctla_ = aqctlb_ = etsel_ = etps_ = etflg_ = 0;
  base_count_ = 0;
  origin_ = cpu_.Now();
  event_count_ = interrupts_ = 0;
}

uint64_t Ehrpwm::ClockDivider() const {
  // Bits 7-9 pick the high-speed divider and bits 10-12 a power of two: index 5 and shift 1 give
  // 10 << 1 = 20.
  return static_cast<uint64_t>(kHighSpeedDividers[(tbctl_ >> 7) & 7]) << ((tbctl_ >> 10) & 7);
}

// With divider 20, 2000 ns give 2000 * 15 / (100 * 20) = 15 ticks. The division rounds down, so a
// tick counts once it is complete.
uint64_t Ehrpwm::TicksSinceOrigin() const { return (cpu_.Now() - origin_) * kClocksPer100Ns / (100 * ClockDivider()); }

uint32_t Ehrpwm::Counter() const {
  if (!Counting()) return base_count_;
  return static_cast<uint32_t>((base_count_ + TicksSinceOrigin()) % PeriodTicks());
}

void Ehrpwm::Rebase(uint32_t count) {
  base_count_ = count;
  origin_ = cpu_.Now();
  ScheduleEvent();
}

void Ehrpwm::ScheduleEvent() {
  cpu_.Cancel(match_event_);
  // Only an interrupt makes a compare match visible.
  const bool armed = (etsel_ & 7) == kEtselCmpaUp && (etsel_ & kEtselIntEnable) && (etps_ & 3) != 0;
  // The counter wraps before it reaches a CMPA above the period, so there is no match to schedule.
  if (!Counting() || !armed || (etflg_ & kEtInt) || cmpa_ > tbprd_) return;
  const uint64_t elapsed = TicksSinceOrigin();
  const uint32_t count = static_cast<uint32_t>((base_count_ + elapsed) % PeriodTicks());
  // With a period of 100 ticks, count 90 and CMPA 10, the match is (10 + 100 - 90) % 100 = 20
  // ticks away.
  uint32_t ticks = (cmpa_ + PeriodTicks() - count) % PeriodTicks();
  if (ticks == 0) ticks = PeriodTicks();  // the match at this count has passed
  const uint64_t match_tick = elapsed + ticks;
  // Rounded up because TicksSinceOrigin rounds down: at divider 1 the first tick is complete at 7
  // ns, and an event at 6 ns would come before the count has moved.
  const uint64_t nanos = (match_tick * 100 * ClockDivider() + kClocksPer100Ns - 1) / kClocksPer100Ns;
  match_event_ = cpu_.Schedule(origin_ + nanos, [this] { OnCompareMatch(); });
}

void Ehrpwm::OnCompareMatch() {
  match_event_ = vcpu::EventId();
  if (++event_count_ >= (etps_ & 3u)) {
    event_count_ = 0;
    etflg_ |= kEtInt;
    ++interrupts_;
    aintc_.Raise(event_);
  }
  ScheduleEvent();
}

double Ehrpwm::OutputHighFraction(int output) const {
  const uint16_t actions = output == 0 ? aqctla_ : aqctlb_;
  // Counting up, a period meets zero, then CMPA, then the period value.
  struct Point {
    uint32_t count;
    uint16_t action;
  };
  const Point points[] = {{0, static_cast<uint16_t>(actions & 3)},
                          {cmpa_, static_cast<uint16_t>((actions >> 4) & 3)},
                          {tbprd_, static_cast<uint16_t>((actions >> 2) & 3)}};
  // For TBPRD 99 and CMPA 25, with set at zero and clear at CMPA, the output is high for counts 0
  // to 24, a fraction of 0.25.
  bool high = false;
  uint32_t high_counts = 0;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass starts from the first one's end level
    high_counts = 0;
    uint32_t since = 0;
    for (const Point& p : points) {
      if (p.count > tbprd_) continue;
      if (high) high_counts += p.count - since;
      since = p.count;
      if (p.action == 1) high = false;
      if (p.action == 2) high = true;
      if (p.action == 3) high = !high;
    }
    if (high) high_counts += PeriodTicks() - since;
  }
  return static_cast<double>(high_counts) / PeriodTicks();
}

uint32_t Ehrpwm::Read(uint32_t offset, unsigned /*width*/) {
  switch (offset) {
    case kTbctl: return tbctl_;
    case kTbphs: return tbphs_;
    case kTbcnt: return Counter();
    case kTbprd: return tbprd_;
    case kCmpctl: return cmpctl_;
    case kCmpa: return cmpa_;
    case kCmpb: return cmpb_;
    case kAqctla: return aqctla_;
    case kAqctlb: return aqctlb_;
    case kEtsel: return etsel_;
    case kEtps: return etps_ | (event_count_ << 2);
    case kEtflg: return etflg_;
    default: return 0;
  }
}

void Ehrpwm::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  const uint16_t v = static_cast<uint16_t>(value);
  // Read before the register changes, since a new divider or period would reinterpret the time
  // already elapsed.
  const uint32_t count = Counter();
  switch (offset) {
    case kTbctl: tbctl_ = v; break;
    case kTbphs: tbphs_ = v; break;
    case kTbcnt: Rebase(v); return;
    case kTbprd: tbprd_ = v; break;
    case kCmpctl: cmpctl_ = v; break;
    case kCmpa: cmpa_ = v; break;
    case kCmpb: cmpb_ = v; break;
    case kAqctla: aqctla_ = v; break;
    case kAqctlb: aqctlb_ = v; break;
    case kEtsel: etsel_ = v; break;
    // Bits 2 and 3 are left out because Read fills them from event_count_.
    case kEtps: etps_ = v & 0x3303; break;
    case kEtclr:
      // This case returns without Rebase, so the counter runs on undisturbed.
      etflg_ &= ~(v & kEtInt);
      ScheduleEvent();  // the next match may interrupt again
      return;
    default: return;
  }
  // Compare and period take effect at once (shadow loading is not modelled).
  Rebase(count % PeriodTicks());
}

}  // namespace board

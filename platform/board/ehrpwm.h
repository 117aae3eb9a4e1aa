// An enhanced PWM module of the system-on-chip: the time-base counter
// counting up from 0 to TBPRD (or frozen), compare A and B, the action
// qualifiers of outputs A and B as stored values, and the event-trigger
// interrupt at counter = CMPA while counting up, latched in ETFLG until
// ETCLR clears it.
#pragma once

#include <cstdint>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Aintc;

class Ehrpwm : public Device {
 public:
  static constexpr uint64_t kModuleClockHz = 150000000;

  Ehrpwm(vcpu::Cpu& cpu, Aintc& aintc, uint32_t event);
  void Reset();

  // Test API.
  uint16_t Period() const { return tbprd_; }
  uint16_t CompareA() const { return cmpa_; }
  uint16_t ActionA() const { return aqctla_; }
  uint16_t ActionB() const { return aqctlb_; }
  // Share of a counter period output A (0) or B (1) is high, from its action
  // qualifier.
  double OutputHighFraction(int output) const;
  bool Counting() const { return (tbctl_ & 3) != kFreeze; }
  // Time-base clocks of one counter period.
  uint32_t PeriodTicks() const { return tbprd_ + 1u; }
  // Module clocks per time-base clock (high-speed divider x clock divider).
  uint64_t ClockDivider() const;
  // Event interrupts raised since reset.
  uint32_t EventInterrupts() const { return interrupts_; }

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

 private:
  static constexpr uint16_t kFreeze = 3;

  uint64_t TicksSinceOrigin() const;
  uint32_t Counter() const;
  // Restarts the counter's time origin at the given count.
  void Rebase(uint32_t count);
  void ScheduleEvent();
  void OnCompareMatch();

  vcpu::Cpu& cpu_;
  Aintc& aintc_;
  uint32_t event_;
  uint16_t tbctl_ = 0, tbphs_ = 0, tbprd_ = 0, cmpctl_ = 0, cmpa_ = 0, cmpb_ = 0;
  uint16_t aqctla_ = 0, aqctlb_ = 0, etsel_ = 0, etps_ = 0, etflg_ = 0;
  uint32_t base_count_ = 0;
  vcpu::Nanos origin_ = 0;
  uint32_t event_count_ = 0;  // events since the last interrupt (ETPS INTCNT)
  uint32_t interrupts_ = 0;
  vcpu::EventId match_event_;
};

}  // namespace board

// A 64-bit timer of the system-on-chip in dual 32-bit mode or as watchdog,
// counting at 24 MHz. The 1:2 half runs continuously with a period interrupt
// (the kernel tick on Timer64P0); the 3:4 half free-runs (the firmware's
// counter). In watchdog mode the key sequence arms a time-out that resets the
// board.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Aintc;

class Timer64 : public Device {
 public:
  static constexpr uint64_t kClockHz = 24000000;

  // event12: the interrupt controller's event of the 1:2 half's period.
  Timer64(vcpu::Cpu& cpu, Aintc& aintc, uint32_t event12);
  void Reset();
  // Called when the watchdog times out.
  void SetWatchdogAction(std::function<void()> action) { on_watchdog_ = std::move(action); }

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;
  int64_t CountReachedAt(uint32_t offset, uint32_t counts) const override;

  // Counts of a half at the current virtual time.
  uint32_t Count12() const;
  uint32_t Count34() const;

 private:
  bool WatchdogMode() const { return ((tgcr_ >> 2) & 3) == 2; }
  uint64_t CountsSince(vcpu::Nanos origin) const;
  void Reschedule12();
  void OnPeriod12();
  // Writes the global and the timer control registers.
  void SetControl(uint32_t tgcr, uint32_t tcr);
  void WriteWatchdogControl(uint32_t value);

  vcpu::Cpu& cpu_;
  Aintc& aintc_;
  uint32_t event12_;
  std::function<void()> on_watchdog_;

  uint32_t prd12_ = 0, prd34_ = 0, tcr_ = 0, tgcr_ = 0, intctlstat_ = 0, wdtcr_ = 0;
  // Whether each half counts, as the control registers say: asked at every
  // read of a count.
  bool running12_ = false, running34_ = false;
  // A running half's count is base + counts elapsed since origin.
  uint32_t base12_ = 0, base34_ = 0;
  vcpu::Nanos origin12_ = 0, origin34_ = 0;
  vcpu::EventId period_event_;
  vcpu::EventId watchdog_event_;
  bool watchdog_key1_ = false;
  bool watchdog_active_ = false;
};

}  // namespace board

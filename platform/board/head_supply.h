// The print head's supply (THV): a regulator whose output follows the main
// FPGA's 10-bit level register 0x16, V = 42000 - 21 x level millivolts (a
// higher level gives a lower voltage), settling within about a millisecond,
// while its enable input (GPIO bank 8 bit 11) is high. Switched off, it
// gives the head nothing.
//
// The co-processor measures it on two A/D inputs. "THV" sees the supply
// through a divider after an offset voltage that the FPGA's register 0x18
// sets (1.3 mV a step at the divider, 6.5 times that at the supply):
// n = round((V - 6.5 x offset) x 0.035198). "THVOffset" sees the offset
// itself against the 3.3 V reference: round(offset x 1024 / 3300). With the
// supply off, the measuring path shows about 18 V from the board's own rail.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cpu/vcpu.h"

namespace board {

class Fpga;
class Gpio;
class Msp430;

class HeadSupply {
 public:
  static constexpr int kEnablePin = 8 * 16 + 11;
  static constexpr uint32_t kLevelRegister = 0x16;
  static constexpr uint32_t kOffsetRegister = 0x18;
  static constexpr double kTopMillivolts = 42000.0;
  static constexpr double kMillivoltsPerLevel = 21.0;
  static constexpr double kIdleMillivolts = 18200.0;  // the measuring path, supply off
  static constexpr vcpu::Nanos kTimeConstant = 200 * vcpu::kMicro;

  enum class Fault {
    kNone,
    kDead,          // no output, whatever the enable and the level
    kIgnoresLevel,  // the output stays at the voltage it was set for
  };

  HeadSupply(vcpu::Cpu& cpu, Fpga& fpga, Gpio& gpio, Msp430& msp);
  // The FPGA's registers were cleared: the level is 0 again.
  void Reset();

  // Called whenever the voltage the output heads for changes.
  void OnChange(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

  // ---- observation ----
  bool Enabled() const { return enabled_; }
  uint32_t Level() const;
  // What the head gets now, and what the output settles at.
  double OutputMillivolts() const;
  double SettledMillivolts() const { return target_mv_; }
  double MeasuredMillivolts() const;

  // ---- faults ----
  void SetFault(Fault fault);

 private:
  double Target() const;
  // Starts the move from the present output towards the present target.
  void Retarget();
  uint16_t ThvSample() const;
  uint16_t OffsetSample() const;
  double OffsetMillivolts() const;

  vcpu::Cpu& cpu_;
  Fpga& fpga_;
  Gpio& gpio_;
  bool enabled_ = false;
  Fault fault_ = Fault::kNone;
  double frozen_mv_ = 0.0;  // the output a supply that ignores the level keeps
  double start_mv_ = 0.0;
  vcpu::Nanos start_time_ = 0;
  double target_mv_ = 0.0;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace board

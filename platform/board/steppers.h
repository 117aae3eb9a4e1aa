// The main FPGA's stepper pulse generators and the two stepper drivers they
// feed. A generator, started and stopped by strobe bits of register 0x62,
// drives a square wave whose half period is its 32-bit period register in
// ticks of a 60 MHz clock. Writing the high half of the register latches
// the whole value, and the running half ends when the generator's counter
// reaches it: the period the firmware writes after a pulse sets the time to
// the next one. The output idles low; the driver steps on the rising edge,
// and the falling edge that ends the pulse reaches the processor's GPIO as
// the step interrupt. A stop during the high half ends the pulse at once,
// so every step taken is reported. A half period of 0 holds the output.
//
// Channel 0 (paper feed): period 0x64/0x66, control register 0x60, start
// bit 0 and stop bit 1; its pulse reaches GP0[3] (stepper tick) and GP0[4]
// (feed-position and print-line tick). Channel 1 (slitter, model 5360
// only): period 0x5C/0x5E, control 0x6A, bits 2 and 3, GP7[11].
//
// Control register bits: 1-0 micro-step level (a pulse moves 8, 4, 2 or 1
// quarter steps at level 0, 1, 2, 3), 3 direction (set: forward), 4 driver
// reset; bit 5 of channel 0's register powers both drivers. A powered
// driver out of reset moves its motor on each step unless the motor is
// blocked; the paper-feed motor moves the paper path (its rotor running
// through each step over the pulse period), and whatever the slitter motor
// carries is told of each of its steps.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/board/fpga.h"
#include "platform/board/gpio.h"
#include "platform/board/paper_path.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Steppers {
 public:
  static constexpr uint64_t kClockHz = 60000000;
  static constexpr int kFeed = 0;
  static constexpr int kSlitter = 1;

  Steppers(vcpu::Cpu& cpu, Fpga& fpga, Gpio& gpio, PaperPath& paper, int model);
  // The generators stop; the motors stay where they are.
  void Reset();

  // Test API.
  int count() const { return static_cast<int>(channels_.size()); }
  bool Running(int channel) const { return channels_.at(channel).running; }
  uint32_t HalfPeriod(int channel) const { return channels_.at(channel).half; }
  // Step pulses (rising edges) since power-on, and since the last start.
  uint64_t Pulses(int channel) const { return channels_.at(channel).pulses; }
  uint64_t PulsesSinceStart(int channel) const { return channels_.at(channel).pulses_since_start; }
  // Motor position in quarter micro-steps, forward positive.
  int64_t Position(int channel) const { return channels_.at(channel).position; }
  uint32_t Level(int channel) const { return Control(channel) & 3; }
  bool Forward(int channel) const { return Control(channel) & kDirection; }
  bool InReset(int channel) const { return Control(channel) & kDriverReset; }
  bool Powered() const { return Control(kFeed) & kPower; }
  // A blocked motor does not turn on its steps (a stall).
  void Block(int channel, bool blocked) { channels_.at(channel).blocked = blocked; }
  // Told of every step the slitter motor turns (signed quarter micro-steps).
  void OnSlitterStep(std::function<void(int32_t quarters)> listener) { slitter_step_ = std::move(listener); }

 private:
  static constexpr uint16_t kDirection = 1u << 3;
  static constexpr uint16_t kDriverReset = 1u << 4;
  static constexpr uint16_t kPower = 1u << 5;

  struct Channel {
    uint32_t period_low, period_high, control;
    uint16_t start_bit, stop_bit;
    std::vector<int> pins;
    bool running;
    bool high;
    bool blocked;
    uint64_t pulses;
    uint64_t pulses_since_start;
    int64_t position;
    uint32_t half;        // latched half period
    uint64_t edge_ticks;  // generator clock ticks from the start to the last edge
    vcpu::Nanos started;
    vcpu::EventId edge;
  };

  uint16_t Control(int channel) const { return fpga_.Stored(channels_.at(channel).control); }
  uint32_t PeriodRegister(const Channel& c) const;
  void OnStrobes(uint16_t strobes);
  void LatchPeriod(int channel);
  void Start(int channel);
  void Stop(int channel);
  void ScheduleEdge(int channel);
  void OnEdge(int channel, uint64_t ticks);
  void Drive(const Channel& c, bool level);
  void Step(int channel);

  vcpu::Cpu& cpu_;
  Fpga& fpga_;
  Gpio& gpio_;
  PaperPath& paper_;
  std::vector<Channel> channels_;
  uint16_t strobes_ = 0;
  std::function<void(int32_t)> slitter_step_;
};

}  // namespace board

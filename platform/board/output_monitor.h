// What the panel and the machine show: the power and error LEDs, the three
// colour LED channels and the fan outputs, each with the history of its
// values over virtual time. The LEDs are lit by a low GPIO level; a colour
// channel's value is its duty in percent while enabled, else 0.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cpu/vcpu.h"

namespace board {

class Fpga;
class Gpio;

class OutputMonitor {
 public:
  enum Output {
    kPowerLed,
    kErrorLed,
    kRedLed,
    kGreenLed,
    kBlueLed,
    kHeadFan1,
    kHeadFan2,
    kIntakeFan,
    kStepperFan,
    kRibbonCrutch,
    kOutputCount,
  };
  struct Change {
    vcpu::Nanos time;
    uint32_t value;
  };

  // GPIO pins of the panel LEDs (bank 6 bits 6 and 8) and the FPGA
  // registers of the colour LEDs and the fans.
  static constexpr int kPowerLedPin = 6 * 16 + 6;
  static constexpr int kErrorLedPin = 6 * 16 + 8;
  static constexpr uint32_t kColorEnable = 0x24;
  static constexpr uint32_t kColorCycle = 0x28;   // red, green, blue at +0, +2, +4
  static constexpr uint32_t kColorOnTime = 0x38;  // likewise
  static constexpr uint32_t kFanOutputs = 0x6E;

  OutputMonitor(vcpu::Cpu& cpu, Gpio& gpio, Fpga& fpga);
  // Takes the outputs' levels again after a device reset.
  void Resync();

  uint32_t Value(Output output) const { return values_[output]; }
  const std::vector<Change>& History(Output output) const { return history_[output]; }

 private:
  void Record(Output output, uint32_t value);
  void UpdateColors();
  void UpdateFans();

  vcpu::Cpu& cpu_;
  Gpio& gpio_;
  Fpga& fpga_;
  uint32_t values_[kOutputCount] = {};
  std::vector<Change> history_[kOutputCount];
};

}  // namespace board

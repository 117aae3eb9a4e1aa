// What the panel and the machine show: the power and error LEDs, the three
// colour LED channels, the fan outputs, the board lines that power save
// switches (bank 6 bits 12, 3 and 1 as their levels, the photo-sensor LED on
// bit 0 lit by the low level) and the head-voltage enable (bank 8 bit 11),
// each with the history of its values over virtual time when that is kept.
// The LEDs are lit by a low GPIO level; a colour channel's value is its duty
// in percent while enabled, else 0.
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
    kBoardLine12,
    kPhotoSensorLed,
    kBoardLine3,
    kBoardLine1,
    kHeadVoltage,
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
  static constexpr int kBoardLine12Pin = 6 * 16 + 12;
  static constexpr int kPhotoSensorLedPin = 6 * 16 + 0;
  static constexpr int kBoardLine3Pin = 6 * 16 + 3;
  static constexpr int kBoardLine1Pin = 6 * 16 + 1;
  static constexpr int kHeadVoltagePin = 8 * 16 + 11;
  static constexpr uint32_t kColorEnable = 0x24;
  static constexpr uint32_t kColorCycle = 0x28;   // red, green, blue at +0, +2, +4
  static constexpr uint32_t kColorOnTime = 0x38;  // likewise
  static constexpr uint32_t kFanOutputs = 0x6E;

  // `keep_history`: every change of every output is kept for History.
  OutputMonitor(vcpu::Cpu& cpu, Gpio& gpio, Fpga& fpga, bool keep_history);
  // Takes the outputs' levels again after a device reset.
  void Resync();

  uint32_t Value(Output output) const { return values_[output]; }
  // Its values with the time each began, oldest first (empty unless kept).
  const std::vector<Change>& History(Output output) const { return history_[output]; }

 private:
  void Record(Output output, uint32_t value);
  void RecordLines();
  void UpdateColors();
  void UpdateFans();

  vcpu::Cpu& cpu_;
  Gpio& gpio_;
  Fpga& fpga_;
  bool keep_history_;
  uint32_t values_[kOutputCount] = {};
  std::vector<Change> history_[kOutputCount];
};

}  // namespace board

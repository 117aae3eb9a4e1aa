/*
 * Follows the GPIO levels and FPGA registers behind the lamps, fans and board lines. Hooks set at
 * construction recompute the affected outputs from the devices' present state and hand them to
 * Record, which drops repeats and stamps changes with the virtual time. The hooks hold this
 * object's address, so it must live as long as they can fire.
 */
#include "platform/board/output_monitor.h"

#include "platform/board/fpga.h"
#include "platform/board/gpio.h"

namespace board {

OutputMonitor::OutputMonitor(vcpu::Cpu& cpu, Gpio& gpio, Fpga& fpga, bool keep_history)
    : cpu_(cpu), gpio_(gpio), fpga_(fpga), keep_history_(keep_history) {
  gpio_.OnLevelChange(kPowerLedPin, [this](bool level) { Record(kPowerLed, level ? 0 : 1); });
  gpio_.OnLevelChange(kErrorLedPin, [this](bool level) { Record(kErrorLed, level ? 0 : 1); });
  fpga_.OnWrite(kColorEnable, [this](uint16_t) { UpdateColors(); });
  for (uint32_t channel = 0; channel < 3; ++channel) {
    fpga_.OnWrite(kColorCycle + 2 * channel, [this](uint16_t) { UpdateColors(); });
    fpga_.OnWrite(kColorOnTime + 2 * channel, [this](uint16_t) { UpdateColors(); });
  }
  fpga_.OnWrite(kFanOutputs, [this](uint16_t) { UpdateFans(); });
  // A change on one of these pins reads all five again; Record ignores those that stayed the same.
  for (int pin : {kBoardLine12Pin, kPhotoSensorLedPin, kBoardLine3Pin, kBoardLine1Pin, kHeadVoltagePin}) {
    gpio_.OnLevelChange(pin, [this](bool) { RecordLines(); });
  }
  // Gives the outputs their starting values, as the hooks report only later changes.
  Resync();
}

void OutputMonitor::Resync() {
  Record(kPowerLed, gpio_.Level(kPowerLedPin) ? 0 : 1);
  Record(kErrorLed, gpio_.Level(kErrorLedPin) ? 0 : 1);
  UpdateColors();
  UpdateFans();
  RecordLines();
}

void OutputMonitor::RecordLines() {
  Record(kBoardLine12, gpio_.Level(kBoardLine12Pin) ? 1 : 0);
  // Lit only while driven low.
  Record(kPhotoSensorLed, gpio_.IsOutput(kPhotoSensorLedPin) && !gpio_.Level(kPhotoSensorLedPin) ? 1 : 0);
  Record(kBoardLine3, gpio_.Level(kBoardLine3Pin) ? 1 : 0);
  Record(kBoardLine1, gpio_.Level(kBoardLine1Pin) ? 1 : 0);
  Record(kHeadVoltage, gpio_.Level(kHeadVoltagePin) ? 1 : 0);
}

void OutputMonitor::Record(Output output, uint32_t value) {
  std::vector<Change>& history = history_[output];
  // The first value is kept even when it equals the initial 0, so a kept history has a starting
  // entry.
  if (!history.empty() && values_[output] == value) return;
  values_[output] = value;
  if (keep_history_) history.push_back({cpu_.Now(), value});
}

void OutputMonitor::UpdateColors() {
  const uint16_t enable = fpga_.Stored(kColorEnable);
  for (uint32_t channel = 0; channel < 3; ++channel) {
    const uint32_t cycle = fpga_.Stored(kColorCycle + 2 * channel);
    const uint32_t on_time = fpga_.Stored(kColorOnTime + 2 * channel);
    const bool lit = (enable >> channel & 1) && cycle != 0;
    // Rounds to the nearest percent: on-time 2 of cycle 3 gives (200 + 1) / 3 = 67. The cast needs
    // red, green and blue to stay adjacent in Output.
    Record(static_cast<Output>(kRedLed + channel), lit ? (on_time * 100 + cycle / 2) / cycle : 0);
  }
}

void OutputMonitor::UpdateFans() {
  const uint16_t outputs = fpga_.Stored(kFanOutputs);
  // Bit 0 is kHeadFan1 and bit 4 kRibbonCrutch, so the enum's order must match the register's
  // bits.
  for (uint32_t bit = 0; bit < 5; ++bit) Record(static_cast<Output>(kHeadFan1 + bit), outputs >> bit & 1);
}

}  // namespace board

/*
 * Keeps the head's temperature by solving its heating and cooling over each interval in one step,
 * only when something asks or changes. Advance does this with the old power, fans and room
 * temperature, so the setters call it before they store a new value. Reading turns the result into
 * a thermistor level.
 */
#include "platform/board/head_thermal.h"

#include <cmath>

#include "platform/board/fpga.h"
#include "platform/board/msp430.h"

namespace board {

HeadThermal::HeadThermal(vcpu::Cpu& cpu, Fpga& fpga, Msp430& msp)
    : cpu_(cpu), fpga_(fpga), msp_(msp), updated_(cpu.Now()) {
  fpga_.OnWrite(kFanRegister, [this](uint16_t value) {
    Advance();
    fans_ = value & kHeadFans;
  });
  msp_.SetAnalogSource(Msp430::kFHeadTherm, [this] { return Reading(kHead); });
  msp_.SetAnalogSource(Msp430::kEnvTherm, [this] { return Reading(kEnvironment); });
}

void HeadThermal::Reset() {
  Advance();
  fans_ = fpga_.Stored(kFanRegister) & kHeadFans;
}

void HeadThermal::Advance() {
  const vcpu::Nanos now = cpu_.Now();
  const double seconds = static_cast<double>(now - updated_) / vcpu::kSecond;
  updated_ = now;
  if (seconds <= 0.0) return;
  const int fans = (fans_ & 1) + (fans_ >> 1 & 1);
  const double conductance = kStillConductance + kFanConductance * fans;
  // The temperature the head would reach in the end: 50 W with one fan is 50 / 2.5, 20 degrees
  // above the room, approached with a time constant of 150 / 2.5 = 60 s.
  const double settled = room_ + watts_ / conductance;
  // A head that has settled stays there: no need to work out the decay.
  if (head_ != settled) head_ = settled + (head_ - settled) * std::exp(-conductance * seconds / kHeatCapacity);
  delivered_ += watts_ * seconds;
}

void HeadThermal::SetHeating(double watts) {
  Advance();
  watts_ = watts;
}

void HeadThermal::Deposit(double joules) {
  Advance();
  // A deposit acts at once: 150 J raise the head by one degree.
  head_ += joules / kHeatCapacity;
  delivered_ += joules;
}

double HeadThermal::HeadCelsius() {
  Advance();
  return head_;
}

void HeadThermal::SetHeadCelsius(double celsius) {
  Advance();
  head_ = celsius;
}

void HeadThermal::SetRoomCelsius(double celsius) {
  Advance();
  room_ = celsius;
}

double HeadThermal::HeatDelivered() {
  Advance();
  return delivered_;
}

uint16_t HeadThermal::Reading(Thermistor which) {
  // A stuck level hides the temperature, which goes on changing underneath.
  if (stuck_[which]) return *stuck_[which];
  const double celsius = which == kEnvironment ? room_ : HeadCelsius();
  Known& known = known_[which];
  if (celsius != known.celsius) {
    known = Known{celsius,
                  msp_.ThermistorReading(which == kEnvironment ? Msp430::kEnvTherm : Msp430::kFHeadTherm, celsius)};
  }
  return known.level;
}

}  // namespace board

// The print head's temperature: one heat capacity, warmed by the power its
// dots take and cooled towards the room through the heat sink, faster while
// the head fans (bits 0 and 1 of the FPGA's output register 0x6E) blow. Two
// thermistors, "F-HeadTherm" on the head and "EnvTherm" in the room, reach
// the co-processor's A/D inputs through its thermistor curves.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/cpu/vcpu.h"

namespace board {

class Fpga;
class Msp430;

class HeadThermal {
 public:
  enum Thermistor { kHead, kEnvironment };

  static constexpr double kHeatCapacity = 150.0;    // joules per kelvin
  static constexpr double kStillConductance = 1.0;  // watts per kelvin to the room
  static constexpr double kFanConductance = 1.5;    // added by each running head fan
  static constexpr uint32_t kFanRegister = 0x6E;
  static constexpr uint16_t kHeadFans = 0x3;
  static constexpr double kRoomCelsius = 25.0;

  HeadThermal(vcpu::Cpu& cpu, Fpga& fpga, Msp430& msp);
  // The FPGA's outputs were cleared: the fans stop. The head keeps its heat.
  void Reset();

  // ---- heat ----
  // The power the head takes from now on.
  void SetHeating(double watts);
  void Deposit(double joules);

  // ---- test API ----
  double HeadCelsius();
  void SetHeadCelsius(double celsius);
  double RoomCelsius() const { return room_; }
  // The head stays where it is; it cools towards the new room temperature.
  void SetRoomCelsius(double celsius);
  // Joules delivered since power-on.
  double HeatDelivered();
  // A thermistor stuck at a 10-bit level (0 and 1023: shorted or open), and
  // free again.
  void StickThermistor(Thermistor which, uint16_t level) { stuck_[which] = level; }
  void FreeThermistor(Thermistor which) { stuck_[which].reset(); }

 private:
  // Brings the temperature up to now with the power and fans of the
  // interval since the last update.
  void Advance();
  uint16_t Reading(Thermistor which);

  vcpu::Cpu& cpu_;
  Fpga& fpga_;
  Msp430& msp_;
  double head_ = kRoomCelsius;
  double room_ = kRoomCelsius;
  double watts_ = 0.0;
  double delivered_ = 0.0;
  uint16_t fans_ = 0;
  vcpu::Nanos updated_ = 0;
  std::optional<uint16_t> stuck_[2];
  // Each thermistor's level at the temperature it was last read at: the
  // curve is worked out again only when the temperature moved.
  struct Known {
    double celsius = std::numeric_limits<double>::quiet_NaN();  // never equal: none yet
    uint16_t level = 0;
  };
  Known known_[2];
};

}  // namespace board

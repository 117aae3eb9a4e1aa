// The main FPGA's DC-motor drive: an H-bridge per motor whose two inputs are
// a bit pair of the direction register 0x34 (pair 0/1 for motor 0, 2/3 for
// motor 1, ...) and whose supply is chopped by the FPGA PWM channel of the
// same number, and the encoder counters on four motor shafts. Seven motors
// on the model 5360, four on the model 5310.
//
// Bridge inputs (A, B): (0, 1) forward, (1, 0) reverse, (1, 1) brake,
// (0, 0) off. A motor turns at its speed times the duty (compare / period,
// at most 100 %) while driven forward or reverse and not blocked; a shaft
// that drives a mechanism stays within the mechanism's end stops, and may
// run on a little when its bridge brakes. An encoder
// counter counts the shaft's travel upwards in either direction while its
// bit in register 0x00 is clear (the firmware's start writes 0, its stop 1)
// and reads 0 while its bit in register 0x1A is set.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <vector>

#include "platform/board/fpga.h"
#include "platform/cpu/vcpu.h"

namespace board {

class DcMotors {
 public:
  enum class Drive { kOff, kForward, kReverse, kBrake };
  static constexpr double kDefaultCountsPerSecond = 2000.0;
  static constexpr vcpu::Nanos kSpinUp = 10 * vcpu::kMilli;
  // A change of a motor's drive or duty.
  struct Change {
    vcpu::Nanos time;
    Drive drive;
    uint32_t duty_percent;
  };
  using MoveListener = std::function<void(double from, double to)>;
  // What turns some shafts itself, as the ribbon turns its two spools: while
  // it is attached, time passes for those motors through its Advance, which
  // turns their shafts with MoveShaft, instead of at their speed. Only a
  // motor driven forward or reverse turns its load: Advance hears of the
  // time while one of its motors is driven.
  class Load {
   public:
    virtual void Advance(double seconds) = 0;

   protected:
    ~Load() = default;
  };

  // `keep_history`: the changes of every motor are kept for History.
  DcMotors(vcpu::Cpu& cpu, Fpga& fpga, int model, bool keep_history);
  // The FPGA side returns to reset; the shafts stay where they are.
  void Reset();

  // Test API.
  int count() const { return static_cast<int>(motors_.size()); }
  Drive drive(int motor) const;
  uint32_t DutyPercent(int motor) const;
  uint16_t PwmPeriod(int motor) const { return motors_.at(motor).period; }
  uint16_t PwmCompare(int motor) const { return motors_.at(motor).compare; }
  // Shaft position in encoder counts, forward positive.
  double Position(int motor);
  // Where the shaft stood when the motors were last brought up to the
  // moment (by a look or a change): what a save takes without moving the
  // simulation on.
  double LastPosition(int motor) const { return motors_.at(motor).position; }
  // A blocked motor stands still whatever drives it (a jam). Unblocking
  // also lifts a block at a point.
  void Block(int motor, bool blocked);
  // Something in the way at a shaft position: the shaft cannot pass it from
  // the side it is on now.
  void BlockAt(int motor, double position);
  // The end stops of the mechanism a shaft drives.
  void SetTravel(int motor, double min, double max);
  // How far a shaft runs on when its bridge switches from driving to brake:
  // counts at full duty, scaled by the duty it ran at and by how far it had
  // come up to speed (full after kSpinUp of driving).
  void SetCoast(int motor, double counts_at_full_duty);
  // Two shafts whose mechanisms meet: their positions never add up to less
  // than `min_sum` (neither shaft passes the other's part).
  void SetMeeting(int a, int b, double min_sum);
  // Turns a shaft by hand (signed counts), as far as its stops let it.
  void Turn(int motor, double counts);
  // Puts a shaft where it stood before (no encoder counts).
  void SetPosition(int motor, double position);
  // Told of every movement of the shaft, also of a hand's.
  void OnMove(int motor, MoveListener listener);
  // Every change of the motor's drive or duty, oldest first (empty unless
  // kept).
  const std::vector<Change>& History(int motor) const { return motors_.at(motor).history; }
  // Encoder counts per second of a motor at full duty.
  void SetSpeed(int motor, double counts_per_second);
  // The counter of FPGA encoder channel 0, 4, 5 or 6 (0 and 4 on the 5310).
  uint16_t EncoderCount(uint32_t channel);
  // A frozen encoder counts nothing while its shaft turns (a fault).
  void FreezeEncoder(uint32_t channel, bool frozen);

  // The load on some motors (null: none).
  void AttachLoad(std::initializer_list<int> motors, Load* load);
  // For the load, within its Advance.
  void MoveShaft(int motor, double counts) { Move(motor, counts); }
  double Speed(int motor) const { return motors_.at(motor).counts_per_second; }
  // The duty as a fraction (0 to 1).
  double DutyFraction(int motor) const { return Duty(motors_.at(motor)); }

 private:
  struct Motor {
    uint32_t period_register;
    uint32_t compare_register;
    uint16_t period;
    uint16_t compare;
    bool blocked;
    double counts_per_second;
    double position;
    double min_position = -std::numeric_limits<double>::infinity();
    double max_position = std::numeric_limits<double>::infinity();
    int stop_side = 0;  // a block at a point: -1 keeps the shaft below it, 1 above, 0 none
    double stop = 0.0;
    double coast = 0.0;
    vcpu::Nanos driven_since = 0;  // when the bridge last began to drive it
    int partner = -1;              // the shaft whose part this one's meets
    double min_sum = 0.0;
    MoveListener on_move;
    std::vector<Change> history;
  };
  struct Encoder {
    uint32_t channel;
    uint32_t counter_register;
    int motor;
    uint16_t bit;  // in the enable and clear registers
    double travel;
    bool frozen;
  };

  static Drive DriveOf(uint16_t direction_bits, int motor);
  void SetDirectionBits(uint16_t bits);
  double Duty(const Motor& m) const;
  // Brings shaft positions and counters up to now with the drive that held
  // until now; every change of the drive calls it first.
  void Advance();
  void Move(int motor, double counts);
  // Shafts that were driven until the direction bits `before` and brake now
  // run on.
  void CoastIntoBrake(uint16_t before);
  // Notes the motors whose drive or duty differs from their last change.
  void RecordChanges();
  Encoder* FindEncoder(uint32_t channel);
  void WritePwm(uint32_t offset, uint16_t value);

  vcpu::Cpu& cpu_;
  Fpga& fpga_;
  bool keep_history_;
  std::vector<Motor> motors_;
  std::vector<Encoder> encoders_;
  uint16_t direction_bits_ = 0;
  uint32_t driven_ = 0;      // a bit per motor driven forward or reverse
  uint16_t stop_bits_ = 0;   // register 0x00: a set bit stops its counter
  uint16_t clear_bits_ = 0;  // register 0x1A: a set bit holds its counter at 0
  vcpu::Nanos advanced_ = 0;
  Load* load_ = nullptr;
  uint32_t load_motors_ = 0;  // a bit per motor
};

}  // namespace board

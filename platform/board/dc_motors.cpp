/*
 * Turns register writes into shaft movement on virtual time, and that movement into encoder
 * counts. Shafts move only when something asks: a register write, a counter read or a change of a
 * motor's limits first runs Advance, which plays the time since its last run with the drive and
 * duty still in force. New state must therefore be stored after Advance, not before. Free motors,
 * the attached load, a hand and braking all end in Move, which applies the stops, feeds the
 * encoders and tells the listener.
 */
#include "platform/board/dc_motors.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace board {
namespace {

constexpr uint32_t kEncoderStop = 0x00;
constexpr uint32_t kEncoderClear = 0x1A;
constexpr uint32_t kDirection = 0x34;

struct PwmRegisters {
  uint32_t period;
  uint32_t compare;
};

// Channels 2, 4, 5 and 6 of the model 5360 share one period register.
constexpr PwmRegisters kPwm5360[] = {{0x40, 0x42}, {0x44, 0x46}, {0x48, 0x4A}, {0x4C, 0x4E},
                                     {0x48, 0x50}, {0x48, 0x52}, {0x48, 0x54}};
constexpr PwmRegisters kPwm5310[] = {{0x40, 0x42}, {0x44, 0x46}, {0x48, 0x4A}, {0x4C, 0x4E}};

struct EncoderWiring {
  uint32_t channel;
  uint32_t counter_register;
  int motor;
};

// Ribbon supply, head/pinch cam, left and right slitter.
constexpr EncoderWiring kEncoders[] = {{0, 0x1C, 1}, {4, 0x1E, 3}, {5, 0x20, 4}, {6, 0x22, 5}};
constexpr int kEncoders5310 = 2;

}  // namespace

DcMotors::DcMotors(vcpu::Cpu& cpu, Fpga& fpga, int model, bool keep_history)
    : cpu_(cpu), fpga_(fpga), keep_history_(keep_history) {
  // Any model but 5310 is built as a 5360.
  const bool m5310 = model == 5310;
  const PwmRegisters* pwm = m5310 ? kPwm5310 : kPwm5360;
  const int motors = m5310 ? 4 : 7;
  for (int i = 0; i < motors; ++i) {
    Motor m{};
    m.period_register = pwm[i].period;
    m.compare_register = pwm[i].compare;
    m.counts_per_second = kDefaultCountsPerSecond;
    motors_.push_back(std::move(m));
  }
  const int encoders = m5310 ? kEncoders5310 : 4;
  for (int i = 0; i < encoders; ++i) {
    // The enable and clear bit follows the row, not the channel: channel 4 in row 1 gets 1 << 1 =
    // 2.
    encoders_.push_back(Encoder{kEncoders[i].channel, kEncoders[i].counter_register, kEncoders[i].motor,
                                static_cast<uint16_t>(1u << i), 0.0, false});
  }

  fpga_.OnWrite(kDirection, [this](uint16_t v) {
    // Time up to this write belongs to the old bits, and CoastIntoBrake needs both the old and the
    // new ones.
    Advance();
    const uint16_t before = direction_bits_;
    SetDirectionBits(v);
    CoastIntoBrake(before);
    for (int i = 0; i < count(); ++i) {
      const Drive d = drive(i);
      // Rewriting the same direction keeps the start time; a reversal begins the spin-up anew.
      if ((d == Drive::kForward || d == Drive::kReverse) && d != DriveOf(before, i))
        motors_[i].driven_since = cpu_.Now();
    }
    RecordChanges();
  });
  fpga_.OnWrite(kEncoderStop, [this](uint16_t v) {
    Advance();
    stop_bits_ = v;
  });
  fpga_.OnWrite(kEncoderClear, [this](uint16_t v) {
    Advance();
    clear_bits_ = v;
    for (Encoder& e : encoders_) {
      // Move adds nothing while the bit is set, so counting resumes from 0 once it is cleared.
      if (clear_bits_ & e.bit) e.travel = 0.0;
    }
  });
  for (const Motor& m : motors_) {
    // Motors with a common period register hook it more than once; WritePwm sets every match, so a
    // repeat changes nothing.
    fpga_.OnWrite(m.period_register, [this, r = m.period_register](uint16_t v) { WritePwm(r, v); });
    fpga_.OnWrite(m.compare_register, [this, r = m.compare_register](uint16_t v) { WritePwm(r, v); });
  }
  for (const Encoder& e : encoders_) {
    fpga_.OnRead(e.counter_register, [this, ch = e.channel] { return EncoderCount(ch); });
  }
  // Sets advanced_ to the present while nothing is driven, so earlier time moves no shaft.
  Reset();
}

void DcMotors::Reset() {
  Advance();
  for (Motor& m : motors_) m.period = m.compare = 0;
  for (Encoder& e : encoders_) e.travel = 0.0;
  SetDirectionBits(0);
  stop_bits_ = clear_bits_ = 0;
  RecordChanges();
}

void DcMotors::RecordChanges() {
  if (!keep_history_) return;
  for (int i = 0; i < count(); ++i) {
    std::vector<Change>& history = motors_[i].history;
    const Change now{cpu_.Now(), drive(i), DutyPercent(i)};
    // Whole percents are compared: going from 500 to 501 of 1000 adds no entry.
    if (history.empty() || history.back().drive != now.drive || history.back().duty_percent != now.duty_percent) {
      history.push_back(now);
    }
  }
}

void DcMotors::WritePwm(uint32_t offset, uint16_t value) {
  Advance();
  for (Motor& m : motors_) {
    if (m.period_register == offset) m.period = value;
    if (m.compare_register == offset) m.compare = value;
  }
  RecordChanges();
}

DcMotors::Drive DcMotors::drive(int motor) const { return DriveOf(direction_bits_, motor); }

void DcMotors::SetDirectionBits(uint16_t bits) {
  direction_bits_ = bits;
  driven_ = 0;
  for (int i = 0; i < count(); ++i) {
    const Drive d = drive(i);
    if (d == Drive::kForward || d == Drive::kReverse) driven_ |= 1u << i;
  }
}

DcMotors::Drive DcMotors::DriveOf(uint16_t direction_bits, int motor) {
  // Bits 0x24 give motor 0 pair 0 (off), motor 1 pair 1 (reverse) and motor 2 pair 2 (forward).
  switch ((direction_bits >> (2 * motor)) & 3) {
    case 1: return Drive::kReverse;  // A set
    case 2: return Drive::kForward;  // B set
    case 3: return Drive::kBrake;
    default: return Drive::kOff;
  }
}

double DcMotors::Duty(const Motor& m) const {
  if (m.period == 0) return 0.0;
  const double duty = static_cast<double>(m.compare) / m.period;
  return duty > 1.0 ? 1.0 : duty;
}

uint32_t DcMotors::DutyPercent(int motor) const {
  const Motor& m = motors_.at(motor);
  if (m.period == 0) return 0;
  const uint32_t percent = m.compare * 100u / m.period;
  return percent > 100 ? 100 : percent;
}

void DcMotors::Advance() {
  const vcpu::Nanos now = cpu_.Now();
  if (now == advanced_) return;  // up to the moment already
  const double seconds = static_cast<double>(now - advanced_) / vcpu::kSecond;
  // Stored before anything moves, so a listener or load that asks for a position at this same
  // moment does not start the step again.
  advanced_ = now;
  // Shafts that no bridge drives stand still: time passes for them alone.
  if (seconds <= 0.0 || driven_ == 0) return;
  // Each pass takes the lowest set bit, then clears it; motors 0, 1 and 3 driven with 0 and 1 on
  // the load leave just 3.
  for (uint32_t rest = driven_ & ~load_motors_; rest != 0; rest &= rest - 1) {
    const int i = __builtin_ctz(rest);
    const Motor& m = motors_[i];
    if (m.blocked) continue;
    const double counts = m.counts_per_second * Duty(m) * seconds;
    Move(i, drive(i) == Drive::kForward ? counts : -counts);
  }
  if (load_ != nullptr && (driven_ & load_motors_) != 0) load_->Advance(seconds);
}

void DcMotors::AttachLoad(std::initializer_list<int> motors, Load* load) {
  // The time so far still goes to the former load or the motors' own speed.
  Advance();
  load_ = load;
  load_motors_ = 0;
  if (load == nullptr) return;
  for (int motor : motors) load_motors_ |= 1u << motor;
}

void DcMotors::FreezeEncoder(uint32_t channel, bool frozen) {
  Advance();
  if (Encoder* e = FindEncoder(channel)) e->frozen = frozen;
}

void DcMotors::Move(int motor, double counts) {
  Motor& m = motors_[motor];
  const double from = m.position;
  double to = std::clamp(from + counts, m.min_position, m.max_position);
  if (m.stop_side < 0) to = std::min(to, m.stop);
  if (m.stop_side > 0) to = std::max(to, m.stop);
  // Keeps the two positions from adding up to less than min_sum, without pushing a shaft already
  // past that: with min_sum 100 and the partner at 70, a move from 40 to 20 ends at 30, and one
  // from 25 to 5 stays at 25.
  if (m.partner >= 0) to = std::max(to, std::min(from, m.min_sum - motors_[m.partner].position));
  // A shaft held by a stop neither counts nor calls its listener.
  if (to == from) return;
  m.position = to;
  for (Encoder& e : encoders_) {
    if (e.motor == motor && !e.frozen && !(stop_bits_ & e.bit) && !(clear_bits_ & e.bit))
      e.travel += std::fabs(to - from);
  }
  if (m.on_move) m.on_move(from, to);
}

// A shaft runs on only as far as it had come up to speed: a bridge that
// passes through a driving state on its way to brake moves nothing.
void DcMotors::CoastIntoBrake(uint16_t before) {
  for (int i = 0; i < count(); ++i) {
    const Motor& m = motors_[i];
    const Drive was = DriveOf(before, i);
    if (m.blocked || m.coast == 0.0 || drive(i) != Drive::kBrake) continue;
    if (was != Drive::kForward && was != Drive::kReverse) continue;
    // With a coast of 40 at half duty, braking after 5 of the 10 ms spin-up runs on 40 * 0.5 * 0.5
    // = 10 counts.
    const double speed = std::min(1.0, static_cast<double>(cpu_.Now() - m.driven_since) / kSpinUp);
    const double counts = m.coast * Duty(m) * speed;
    Move(i, was == Drive::kForward ? counts : -counts);
  }
}

double DcMotors::Position(int motor) {
  Advance();
  return motors_.at(motor).position;
}

void DcMotors::Block(int motor, bool blocked) {
  Advance();
  Motor& m = motors_.at(motor);
  m.blocked = blocked;
  if (!blocked) m.stop_side = 0;
}

void DcMotors::BlockAt(int motor, double position) {
  Advance();
  Motor& m = motors_.at(motor);
  m.stop = position;
  // A shaft exactly at the point counts as below it, so it can only turn back.
  m.stop_side = m.position <= position ? -1 : 1;
}

void DcMotors::SetTravel(int motor, double min, double max) {
  Advance();
  Motor& m = motors_.at(motor);
  m.min_position = min;
  m.max_position = max;
}

void DcMotors::SetPosition(int motor, double position) {
  Advance();
  // Bypasses Move, so stops are not applied and the listener is not told.
  motors_.at(motor).position = position;
}

void DcMotors::SetCoast(int motor, double counts_at_full_duty) { motors_.at(motor).coast = counts_at_full_duty; }

void DcMotors::SetMeeting(int a, int b, double min_sum) {
  Advance();
  for (const auto& [self, other] : {std::pair<int, int>{a, b}, {b, a}}) {
    motors_.at(self).partner = other;
    motors_.at(self).min_sum = min_sum;
  }
}

void DcMotors::OnMove(int motor, MoveListener listener) { motors_.at(motor).on_move = std::move(listener); }

void DcMotors::Turn(int motor, double counts) {
  Advance();
  Move(motor, counts);
}

void DcMotors::SetSpeed(int motor, double counts_per_second) {
  Advance();
  motors_.at(motor).counts_per_second = counts_per_second;
}

DcMotors::Encoder* DcMotors::FindEncoder(uint32_t channel) {
  for (Encoder& e : encoders_) {
    if (e.channel == channel) return &e;
  }
  return nullptr;
}

uint16_t DcMotors::EncoderCount(uint32_t channel) {
  Advance();
  const Encoder* e = FindEncoder(channel);
  // The travel keeps its fraction and wraps at 16 bits when read: 65539.7 reads 3. The 64-bit step
  // is needed because converting a double too large for uint16_t directly is undefined.
  return e ? static_cast<uint16_t>(static_cast<uint64_t>(e->travel)) : 0;
}

}  // namespace board

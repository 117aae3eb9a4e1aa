/*
 * Strobe and period writes become timed edge events, and each event flips the channel's output,
 * passes the level to its GPIO pins and schedules the next. A rising edge also counts a pulse and
 * moves the motor. A channel's pending event sits in its edge field and is cancelled before
 * another takes its place, so a stale edge cannot fire.
 */
#include "platform/board/steppers.h"

namespace board {
namespace {

constexpr uint32_t kStrobes = 0x62;
constexpr int kPinGp0_3 = 3;
constexpr int kPinGp0_4 = 4;
constexpr int kPinGp7_11 = 7 * 16 + 11;
constexpr int32_t kQuartersPerPulse[4] = {8, 4, 2, 1};
// 60 MHz ticks to nanoseconds: 50 / 3 ns a tick.
constexpr uint64_t kNanosPerTicksNum = 50;
constexpr uint64_t kNanosPerTicksDen = 3;

}  // namespace

Steppers::Steppers(vcpu::Cpu& cpu, Fpga& fpga, Gpio& gpio, PaperPath& paper, int model)
    : cpu_(cpu), fpga_(fpga), gpio_(gpio), paper_(paper) {
  channels_.push_back(
      Channel{0x64, 0x66, 0x60, 1u << 0, 1u << 1, {kPinGp0_3, kPinGp0_4}, false, false, false, 0, 0, 0, 0, 0, 0, {}});
  if (model != 5310) {
    channels_.push_back(
        Channel{0x5C, 0x5E, 0x6A, 1u << 2, 1u << 3, {kPinGp7_11}, false, false, false, 0, 0, 0, 0, 0, 0, {}});
  }
  fpga_.OnWrite(kStrobes, [this](uint16_t v) { OnStrobes(v); });
  // The handler ignores the written value and reads both halves back, so the low half must be
  // stored first.
  for (int ch = 0; ch < count(); ++ch) {
    fpga_.OnWrite(channels_[ch].period_high, [this, ch](uint16_t) { LatchPeriod(ch); });
  }
}

// Position, total pulses and the blocked flag survive. With the strobes cleared, a start bit
// written again counts as rising.
void Steppers::Reset() {
  for (Channel& c : channels_) {
    cpu_.Cancel(c.edge);
    c.running = false;
    if (c.high) {
      c.high = false;
      Drive(c, false);
    }
    c.pulses_since_start = 0;
    c.half = 0;
  }
  strobes_ = 0;
}

uint32_t Steppers::PeriodRegister(const Channel& c) const {
  return static_cast<uint32_t>(fpga_.Stored(c.period_high)) << 16 | fpga_.Stored(c.period_low);
}

// Time since the last edge still counts: with that edge at tick 1000, cutting the half period from
// 600 to 400 moves the next from 1600 to 1400.
void Steppers::LatchPeriod(int channel) {
  Channel& c = channels_[channel];
  c.half = PeriodRegister(c);
  if (!c.running) return;
  cpu_.Cancel(c.edge);
  ScheduleEdge(channel);
}

void Steppers::OnStrobes(uint16_t strobes) {
  const uint16_t rising = strobes & ~strobes_;
  strobes_ = strobes;
  for (int ch = 0; ch < count(); ++ch) {
    // Stop comes first, so a write that raises both bits leaves the channel running.
    if (rising & channels_[ch].stop_bit) Stop(ch);
    if (rising & channels_[ch].start_bit) Start(ch);
  }
}

void Steppers::Start(int channel) {
  Channel& c = channels_[channel];
  cpu_.Cancel(c.edge);
  c.running = true;
  c.pulses_since_start = 0;
  c.half = PeriodRegister(c);
  c.edge_ticks = 0;
  c.started = cpu_.Now();
  ScheduleEdge(channel);
}

void Steppers::Stop(int channel) {
  Channel& c = channels_[channel];
  cpu_.Cancel(c.edge);
  c.running = false;
  if (c.high) {
    c.high = false;
    Drive(c, false);
  }
}

// The next edge comes when the counter, running since the last edge,
// reaches the latched half period (at once when a shorter period was latched
// after that point had passed).
void Steppers::ScheduleEdge(int channel) {
  Channel& c = channels_[channel];
  if (c.half == 0) return;
  const uint64_t ticks = c.edge_ticks + c.half;
  // Rounded up so that the edge is never early: tick 1 falls at 16.7 ns and is scheduled at 17.
  // Counting from the start keeps rounding errors from adding up.
  const vcpu::Nanos due = c.started + (ticks * kNanosPerTicksNum + kNanosPerTicksDen - 1) / kNanosPerTicksDen;
  c.edge = cpu_.Schedule(due, [this, channel, ticks] { OnEdge(channel, ticks); });
}

void Steppers::OnEdge(int channel, uint64_t ticks) {
  Channel& c = channels_[channel];
  c.edge = vcpu::EventId();
  const uint64_t now_ticks = (cpu_.Now() - c.started) * kNanosPerTicksDen / kNanosPerTicksNum;
  // A late edge restarts the count from now: planned for tick 1400 but run at 1500, it puts the
  // next one a half period after 1500.
  c.edge_ticks = ticks > now_ticks ? ticks : now_ticks;
  c.high = !c.high;
  if (c.high) Step(channel);
  Drive(c, c.high);
  if (c.running) ScheduleEdge(channel);
}

void Steppers::Drive(const Channel& c, bool level) {
  for (int pin : c.pins) gpio_.SetInput(pin, level);
}

void Steppers::Step(int channel) {
  Channel& c = channels_[channel];
  ++c.pulses;
  ++c.pulses_since_start;
  const uint16_t control = Control(channel);
  // The pulse is already counted here, even when the motor does not turn.
  if (!Powered() || (control & kDriverReset) || c.blocked) return;
  const int32_t quarters = kQuartersPerPulse[control & 3] * ((control & kDirection) ? 1 : -1);
  c.position += quarters;
  // A pulse lasts two halves: 6000 ticks each give 200000 ns.
  if (channel == kFeed) paper_.Feed(quarters, cpu_.Now(), 2 * c.half * kNanosPerTicksNum / kNanosPerTicksDen);
  if (channel == kSlitter && slitter_step_) slitter_step_(quarters);
}

}  // namespace board

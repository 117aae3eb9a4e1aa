/*
 * Plays the FPGA's side of the configuration as a state machine driven by pin listeners: OnRequest
 * starts or aborts a load, OnClock gathers and compares the bits, and events scheduled on the CPU
 * raise the status and initialisation lines later. A request edge or a reset bumps sequence_,
 * which voids events still pending.
 */
#include "platform/board/fpga_config.h"

#include "platform/board/gpio.h"

namespace board {

FpgaConfig::FpgaConfig(vcpu::Cpu& cpu, Gpio& gpio) : cpu_(cpu), gpio_(gpio), image_(DefaultBitstream()) {
  gpio_.OnLevelChange(kRequestPin, [this](bool level) { OnRequest(level); });
  gpio_.OnLevelChange(kClockPin, [this](bool level) { OnClock(level); });
  Reset();
}

std::vector<uint8_t> FpgaConfig::DefaultBitstream() {
  std::vector<uint8_t> image(4096);
  uint32_t x = 0x5A17C0DE;
  for (uint8_t& b : image) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return image;
}

// The fault, the image and the load count outlast a reset.
void FpgaConfig::Reset() {
  state_ = State::kUnconfigured;
  bits_ = 0;
  ++sequence_;
  SetLines(true, false, false);
}

void FpgaConfig::SetLines(bool status, bool conf_done, bool init_done) {
  gpio_.SetInput(kStatusPin, status);
  gpio_.SetInput(kConfDonePin, conf_done);
  gpio_.SetInput(kInitDonePin, init_done);
}

void FpgaConfig::OnRequest(bool level) {
  ++sequence_;
  if (!level) {
    state_ = State::kReset;
    bits_ = 0;
    byte_ = 0;
    intact_ = true;
    SetLines(false, false, false);
    return;
  }
  if (state_ != State::kReset || fault_ == Fault::kStatusStuckLow) return;
  cpu_.ScheduleIn(kStatusDelay, [this, seq = sequence_] {
    if (seq != sequence_) return;
    state_ = State::kReceiving;
    gpio_.SetInput(kStatusPin, true);
  });
}

void FpgaConfig::OnClock(bool level) {
  if (!level || state_ != State::kReceiving) return;
  const uint64_t bit = bits_++;
  byte_ |= static_cast<uint8_t>(gpio_.Level(kDataPin) << (bit % 8));
  if (bit % 8 != 7) return;
  // A wrong byte is only remembered, so the refusal comes after the last bit; the size test goes
  // first to keep the index inside image_.
  if (bit / 8 >= image_.size() || byte_ != image_[bit / 8]) intact_ = false;
  byte_ = 0;
  // The default 4096 bytes end at 32768 bits; the state then leaves kReceiving, so further clocks
  // are ignored.
  if (bits_ < image_.size() * 8) return;
  if (!intact_ || fault_ == Fault::kConfDoneStuckLow) {
    state_ = State::kFailed;
    gpio_.SetInput(kStatusPin, false);
    return;
  }
  state_ = State::kInitialising;
  gpio_.SetInput(kConfDonePin, true);
  if (fault_ == Fault::kInitDoneStuckLow) return;
  cpu_.ScheduleIn(kInitTime, [this, seq = sequence_] {
    if (seq != sequence_) return;
    state_ = State::kConfigured;
    ++loads_;
    gpio_.SetInput(kInitDonePin, true);
  });
}

}  // namespace board

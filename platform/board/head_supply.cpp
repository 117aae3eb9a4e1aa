/*
 * Gives the head voltage as an exponential approach to a target set by the level register, the
 * enable pin and the fault. Each change goes through Retarget, which starts a new curve and tells
 * the listeners if the target moved. Nothing is stepped in between: OutputMillivolts evaluates the
 * curve for the time of the call, and the two sample functions scale it for the co-processor.
 */
#include "platform/board/head_supply.h"

#include <algorithm>
#include <cmath>

#include "platform/board/fpga.h"
#include "platform/board/gpio.h"
#include "platform/board/msp430.h"

namespace board {
namespace {

constexpr uint16_t kLevelMask = 0x3FF;
constexpr double kOffsetMillivoltsPerStep = 1.3;
constexpr double kOffsetGain = 6.5;  // the offset as the supply side sees it
constexpr double kDividerPerMillivolt = 0.035198;
constexpr double kReferenceMillivolts = 3300.0;
constexpr double kFullScale = 1023.0;

uint16_t ToSample(double value) { return static_cast<uint16_t>(std::clamp(std::round(value), 0.0, kFullScale)); }

}  // namespace

HeadSupply::HeadSupply(vcpu::Cpu& cpu, Fpga& fpga, Gpio& gpio, Msp430& msp) : cpu_(cpu), fpga_(fpga), gpio_(gpio) {
  fpga_.OnWrite(kLevelRegister, [this](uint16_t) { Retarget(); });
  gpio_.OnLevelChange(kEnablePin, [this](bool level) {
    enabled_ = level;
    Retarget();
  });
  msp.SetAnalogSource(Msp430::kThv, [this] { return ThvSample(); });
  msp.SetAnalogSource(Msp430::kThvOffset, [this] { return OffsetSample(); });
  Reset();
}

void HeadSupply::Reset() {
  enabled_ = gpio_.Level(kEnablePin);
  Retarget();
}

uint32_t HeadSupply::Level() const { return fpga_.Stored(kLevelRegister) & kLevelMask; }

double HeadSupply::Target() const {
  if (!enabled_ || fault_ == Fault::kDead) return 0.0;
  if (fault_ == Fault::kIgnoresLevel) return frozen_mv_;
  return std::max(0.0, kTopMillivolts - kMillivoltsPerLevel * Level());
}

void HeadSupply::Retarget() {
  // Must come before the start time and target change, since OutputMillivolts reads both;
  // otherwise the voltage would jump.
  start_mv_ = OutputMillivolts();
  start_time_ = cpu_.Now();
  const double target = Target();
  if (target == target_mv_) return;
  target_mv_ = target;
  for (auto& listener : listeners_) listener();
}

double HeadSupply::OutputMillivolts() const {
  const double elapsed = static_cast<double>(cpu_.Now() - start_time_) / static_cast<double>(kTimeConstant);
  // One time constant, 200 microseconds, covers about 63% of the way to the target.
  return target_mv_ + (start_mv_ - target_mv_) * std::exp(-elapsed);
}

double HeadSupply::MeasuredMillivolts() const { return std::max(OutputMillivolts(), kIdleMillivolts); }

double HeadSupply::OffsetMillivolts() const { return kOffsetMillivoltsPerStep * fpga_.Stored(kOffsetRegister); }

uint16_t HeadSupply::ThvSample() const {
  // At 31500 mV and offset register 1000, 6.5 x 1300 mV comes off and 23050 mV reads 811; with no
  // offset the sample would clamp at 1023.
  return ToSample((MeasuredMillivolts() - kOffsetGain * OffsetMillivolts()) * kDividerPerMillivolt);
}

uint16_t HeadSupply::OffsetSample() const {
  return ToSample(OffsetMillivolts() * (kFullScale + 1) / kReferenceMillivolts);
}

void HeadSupply::SetFault(Fault fault) {
  if (fault == Fault::kIgnoresLevel) frozen_mv_ = std::max(0.0, kTopMillivolts - kMillivoltsPerLevel * Level());
  fault_ = fault;
  Retarget();
}

}  // namespace board

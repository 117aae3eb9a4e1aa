/*
 * Derives one flag, refreshed_, from SDRCR and the state of PSC module 6. A write to SDRCR and a
 * module change both end in CheckRefresh, which calls lose_contents_ on the step from refreshed to
 * not refreshed and stays quiet while the flag holds.
 */
#include "platform/board/ddr_controller.h"

namespace board {
namespace {

// Reset values: status, SDRAM configuration, refresh control, timing.
const std::map<uint32_t, uint32_t> kResetValues = {
    {0x04, 0x00000004}, {0x08, 0x00008620}, {0x0C, 0x00000753}, {0x10, 0x3291CB9A}, {0x14, 0x3C17C723},
};

}  // namespace

DdrController::DdrController(Psc& psc1, std::function<void()> lose_contents)
    : RegisterBlock(kResetValues), psc1_(psc1), lose_contents_(std::move(lose_contents)) {
  psc1_.OnModuleChange([this](uint32_t module) {
    if (module == kPscModule) CheckRefresh();
  });
}

void DdrController::Reset() {
  RegisterBlock::Reset();
  // Set directly rather than through CheckRefresh, so this assignment reports no loss.
  refreshed_ = true;
}

bool DdrController::SelfRefresh() const {
  const uint32_t sdrcr = Value(kSdrcr);
  return (sdrcr & kLowPowerMode) && !(sdrcr & kPowerDownMode);
}

bool DdrController::ClockStopped() const {
  return (SelfRefresh() && (Value(kSdrcr) & kClockStop)) || psc1_.State(kPscModule) != Psc::kStateEnable;
}

void DdrController::Write(uint32_t offset, uint32_t value, unsigned width) {
  RegisterBlock::Write(offset, value, width);
  // The mask lets a narrow write count too: offset 0x0E & ~3 gives 0x0C.
  if ((offset & ~3u) == kSdrcr) CheckRefresh();
}

void DdrController::CheckRefresh() {
  const bool refreshed = SelfRefresh() || psc1_.State(kPscModule) == Psc::kStateEnable;
  if (refreshed_ && !refreshed) lose_contents_();
  refreshed_ = refreshed;
}

}  // namespace board

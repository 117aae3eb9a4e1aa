/*
 * Turns changes of PSC0 module 15 into starts and stops of a modelled DSP, then polls shared RAM
 * every 20 us for the handshake request. Update acts on edges of the running state and schedules
 * the first Poll, which reschedules itself until it has answered.
 */
#include "platform/board/dsp.h"

#include <cstring>

#include "platform/board/psc.h"
#include "platform/board/syscfg.h"

namespace board {
namespace {

constexpr vcpu::Nanos kPollPeriod = 20 * vcpu::kMicro;
constexpr uint32_t kBootAddressMask = ~0x3FFu;

}  // namespace

Dsp::Dsp(vcpu::Cpu& cpu, Psc& psc0, const Syscfg& syscfg, uint8_t* shared_ram)
    : cpu_(cpu), psc0_(psc0), syscfg_(syscfg), shared_ram_(shared_ram) {
  psc0_.OnModuleChange([this](uint32_t module) {
    if (module == Psc::kDspModule) Update();
  });
}

void Dsp::Reset() {
  running_ = false;
  boot_address_ = 0;
  starts_ = 0;
  answers_ = 0;
  // A scheduled poll isn't cancelled; its captured number no longer matches, so it ends by itself.
  ++run_;
}

void Dsp::Update() {
  const bool running = psc0_.State(Psc::kDspModule) == Psc::kStateEnable && psc0_.LocalResetReleased(Psc::kDspModule);
  if (running == running_) return;
  running_ = running;
  ++run_;
  if (!running) return;
  ++starts_;
  // The low ten bits are dropped: 0x11800455 starts at 0x11800400.
  boot_address_ = syscfg_.Value(Syscfg::kHost1Cfg) & kBootAddressMask;
  cpu_.ScheduleIn(kPollPeriod, [this, run = run_] {
    if (run == run_) Poll();
  });
}

// The DSP program watches the request word until it has answered once; a
// silent one has hung.
void Dsp::Poll() {
  if (silent_) return;
  uint16_t request = 0;
  std::memcpy(&request, shared_ram_ + kHandshakeOffset, sizeof request);
  if (request == kRequest) {
    std::memcpy(shared_ram_ + kHandshakeOffset + 2, &kReply, sizeof kReply);
    ++answers_;
    return;
  }
  cpu_.ScheduleIn(kPollPeriod, [this, run = run_] {
    if (run == run_) Poll();
  });
}

}  // namespace board

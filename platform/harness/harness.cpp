#include "platform/harness/harness.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/crt.h"

namespace board {

Printer::Printer(const KernelConfig& firmware, BoardOptions options) : firmware_(firmware) {
  vcpu::TheCpu().PowerOn();
  board_ = std::make_unique<Board>(std::move(options));
}

Printer::~Printer() {
  StopFirmware();
  board_.reset();
  vcpu::TheCpu().ResetForBoot();
}

void Printer::Boot() {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  cpu.ResetForBoot();
  board_->ResetDevices();
  crt::InitFirmwareRam();
  ++boots_;
  try {
    kernel::Start(firmware_);
    running_ = true;
  } catch (const vcpu::CpuStop& stop) {
    kernel::Join();
    if (stop.reason == vcpu::StopReason::kHalt) {
      halted_ = true;
      halt_reason_ = cpu.StopText();
    }
  }
}

void Printer::StopFirmware() {
  if (!running_) return;
  vcpu::TheCpu().RequestStop(vcpu::StopReason::kHalt, "the harness stopped the board");
  kernel::Resume();
  kernel::Join();
  running_ = false;
}

bool Printer::RunFor(vcpu::Nanos duration) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  const vcpu::Nanos target = cpu.Now() + duration;
  while (!halted_) {
    if (!running_) {
      Boot();
      continue;
    }
    if (cpu.Now() >= target) return true;
    // Quiet: stopping to look must not change how the firmware spins.
    vcpu::EventId pause = cpu.Schedule(target, [] { kernel::PauseForController(); }, true);
    kernel::Resume();
    if (kernel::WaitPaused()) {
      if (cpu.Now() >= target) return true;
      cpu.Cancel(pause);  // paused early by someone else's event: go on
      continue;
    }
    // Every task thread has ended: the board reset or halted.
    kernel::Join();
    running_ = false;
    if (cpu.PendingStop() == vcpu::StopReason::kReset) {
      last_reset_ = cpu.StopText();
    } else {
      halted_ = true;
      halt_reason_ = cpu.StopText();
    }
  }
  return false;
}

bool Printer::RunUntil(const std::function<bool()>& done, vcpu::Nanos limit, vcpu::Nanos slice) {
  const vcpu::Nanos end = Now() + limit;
  while (!done()) {
    if (Now() >= end) return false;
    const vcpu::Nanos step = end - Now() < slice ? end - Now() : slice;
    if (!RunFor(step)) return done();
  }
  return true;
}

bool Printer::RunUntilConsole(const std::string& text, vcpu::Nanos limit) {
  const size_t from = board_->Console().size();
  return RunUntil([&] { return board_->Console().find(text, from) != std::string::npos; }, limit);
}

}  // namespace board

namespace board {
namespace {

std::atomic<bool> g_stop_requested{false};

void OnStopSignal(int) { g_stop_requested = true; }

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s --state DIR [--speed X] [--stop-after SECONDS]\n", program);
  return 2;
}

}  // namespace

int RunPrinterProgram(int argc, char** argv, const KernelConfig& firmware, int model) {
  BoardOptions options;
  options.model = model;
  options.echo_console = true;
  options.publish_usb = true;
  // 0: as fast as it goes, keeping to the wall clock only while the firmware
  // waits on a host.
  double speed = 0;
  double stop_after = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage(argv[0]);
    const char* value = argv[++i];
    char* end = nullptr;
    if (arg == "--state") {
      options.state_dir = value;
    } else if (arg == "--speed") {
      speed = std::strtod(value, &end);
      if (*end != '\0' || speed < 0) return Usage(argv[0]);
    } else if (arg == "--stop-after") {
      stop_after = std::strtod(value, &end);
      if (*end != '\0' || stop_after < 0) return Usage(argv[0]);
    } else {
      return Usage(argv[0]);
    }
  }
  if (options.state_dir.empty()) return Usage(argv[0]);

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  try {
    Printer printer(firmware, options);
    printer.SetSpeed(speed);
    const vcpu::Nanos end =
        stop_after < 0 ? vcpu::kNever : static_cast<vcpu::Nanos>(stop_after * static_cast<double>(vcpu::kSecond));
    constexpr vcpu::Nanos kSlice = 100 * vcpu::kMilli;
    while (!g_stop_requested && printer.Now() < end) {
      const vcpu::Nanos left = end - printer.Now();
      if (!printer.RunFor(left < kSlice ? left : kSlice)) {
        std::fprintf(stderr, "board halted: %s\n", printer.HaltReason().c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace board

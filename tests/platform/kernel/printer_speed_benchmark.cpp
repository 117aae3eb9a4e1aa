// How fast the whole firmware runs on the virtual CPU: printer seconds per
// wall second of an idle printer with paper and ribbon loaded (as a user's
// stands by), of a start-up on fresh parts and of a new printer's first
// start-up to ready, on a quiet machine and with every other core kept busy; and the firmware's step points per
// printer second, which tell its own work from the simulator's cost.
#include <benchmark/benchmark.h>

#include <thread>

#include "tests/support/busy_cores.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kSecond;

using testsupport::BusyCores;

void ReportVirtualSpeed(benchmark::State& state, vcpu::Nanos virtual_time, uint64_t steps) {
  const double seconds = static_cast<double>(virtual_time) / kSecond;
  state.counters["virtual_s_per_wall_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["steps_per_virtual_s"] = seconds > 0 ? static_cast<double>(steps) / seconds : 0;
}

// Seconds of an idle printer after its start-up, paper and ribbon loaded:
// the tasks step, the main loop samples the sensors, the LEDs blink, the
// kernel ticks.
void BM_IdlePrinter(benchmark::State& state) {
  auto printer = fwtest::BootPrinter(fwtest::PaperSetOptions());
  if (!printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit)) {
    state.SkipWithError("the printer did not start");
    return;
  }
  BusyCores load(state.range(0) != 0 ? BusyCores::AllOthers() : 0);
  vcpu::Nanos run = 0;
  const uint64_t steps = vcpu::TheCpu().Steps();
  for (auto _ : state) {
    if (!printer->RunFor(kSecond)) {
      state.SkipWithError("the board halted");
      break;
    }
    run += kSecond;
  }
  ReportVirtualSpeed(state, run, vcpu::TheCpu().Steps() - steps);
}
BENCHMARK(BM_IdlePrinter)->ArgName("other_cores_busy")->Arg(0)->Arg(1)->Iterations(120)->UseRealTime();

// Start-ups of boards made by `options`, each run until `started` holds.
template <class Started>
void StartUps(benchmark::State& state, board::BoardOptions (*options)(), Started started) {
  BusyCores load(state.range(0) != 0 ? BusyCores::AllOthers() : 0);
  vcpu::Nanos run = 0;
  uint64_t steps = 0;
  for (auto _ : state) {
    auto printer = fwtest::BootPrinter(options());
    if (!started(*printer)) state.SkipWithError("the printer did not start");
    run += printer->Now();
    steps += vcpu::TheCpu().Steps();
  }
  ReportVirtualSpeed(state, run, steps);
}

// A first start-up: the EEPROM parts are formatted, the tasks start, the
// main loop begins.
void BM_FirstStartUp(benchmark::State& state) {
  StartUps(state, fwtest::FirstStartOptions,
           [](board::Printer& printer) { return printer.RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit); });
}
BENCHMARK(BM_FirstStartUp)->ArgName("other_cores_busy")->Arg(0)->Arg(1)->Iterations(3)->UseRealTime();

// A new printer as the factory ships it, switched on by its user until it
// stands ready: the start-up, the ribbon's set-up, the paper's load and trim.
void BM_NewPrinterToReady(benchmark::State& state) {
  StartUps(state, fwtest::NewPrinterOptions, [](board::Printer& printer) {
    return printer.RunUntil(fwtest::ApplicationReady, fwtest::kStartUpLimit + 200 * kSecond);
  });
}
BENCHMARK(BM_NewPrinterToReady)->ArgName("other_cores_busy")->Arg(0)->Arg(1)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// How fast the whole firmware runs on the virtual CPU: virtual seconds per
// wall second of an idle printer and of a first start-up (fresh parts), on a
// quiet machine and with every other core kept busy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/fw_bench.h"

namespace {

using vcpu::kSecond;

// Keeps every other core busy while it lives.
class BusyCores {
 public:
  explicit BusyCores(bool busy) {
    if (!busy) return;
    const unsigned others = std::max(1u, std::thread::hardware_concurrency()) - 1;
    for (unsigned i = 0; i < others; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void ReportVirtualSpeed(benchmark::State& state, vcpu::Nanos virtual_time) {
  state.counters["virtual_s_per_wall_s"] =
      benchmark::Counter(static_cast<double>(virtual_time) / kSecond, benchmark::Counter::kIsRate);
}

// Seconds of an idle printer after its start-up: the tasks step, the LEDs
// blink, the kernel ticks.
void BM_IdlePrinter(benchmark::State& state) {
  auto printer = fwtest::BootPrinter();
  if (!printer->RunUntilConsole("Main Loop ...", 60 * kSecond)) {
    state.SkipWithError("the printer did not start");
    return;
  }
  BusyCores load(state.range(0) != 0);
  vcpu::Nanos run = 0;
  for (auto _ : state) {
    if (!printer->RunFor(kSecond)) {
      state.SkipWithError("the board halted");
      break;
    }
    run += kSecond;
  }
  ReportVirtualSpeed(state, run);
}
BENCHMARK(BM_IdlePrinter)->ArgName("other_cores_busy")->Arg(0)->Arg(1)->Iterations(120)->UseRealTime();

// A first start-up: the EEPROM parts are formatted, the tasks start, the
// main loop begins.
void BM_FirstStartUp(benchmark::State& state) {
  BusyCores load(state.range(0) != 0);
  vcpu::Nanos run = 0;
  for (auto _ : state) {
    auto printer = fwtest::BootPrinter(fwtest::FirstStartOptions());
    if (!printer->RunUntilConsole("Main Loop ...", 60 * kSecond)) state.SkipWithError("the printer did not start");
    run += printer->Now();
  }
  ReportVirtualSpeed(state, run);
}
BENCHMARK(BM_FirstStartUp)->ArgName("other_cores_busy")->Arg(0)->Arg(1)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

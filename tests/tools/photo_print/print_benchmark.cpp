// A new simulated printer of the build's model driven by the host's client
// layer: whole prints (printer seconds per wall second) of a 6x4, a 6x8 and
// the longest panorama, the 6x4 also with four other cores kept busy; and
// page data over the cable through the host libraries (megabytes per wall
// second): the 6x4 page and the panorama. A print counts the printer's own
// time from its print's start to ready again and the wall time it took for
// it, by the printer's record (StatusWatch): the printer idling on while the
// host is late (making page data, between its polls) counts in neither.
// Every figure comes with the machine's load average (load_avg).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/busy_cores.h"
#include "tools/photo_print/load_average.h"
#include "tools/photo_print/photo.h"
#include "tools/photo_print/print_run.h"

namespace {

using photoprint::DeskPrinter;
using photoprint::HostClient;
using photoprint::RgbImage;

constexpr uint32_t kPanoramaLines = 6102;  // the longest three-panel page

// A printer that has started up, with the host open on it.
struct ReadyPrinter {
  DeskPrinter printer;
  HostClient host;
  std::string error;
  bool ready = photoprint::StartUp(printer, host, &error);
};

using testsupport::BusyCores;

// One page of range(0) lines after the other on one printer, with range(1)
// other cores busy. The printer runs on one core, the host on another.
void BM_Print(benchmark::State& state) {
  ReadyPrinter desk;
  if (!desk.ready) {
    state.SkipWithError(desk.error.c_str());
    return;
  }
  const RgbImage page = photoprint::MakePhoto(photoprint::kPageWidth, static_cast<uint32_t>(state.range(0)));
  BusyCores load(state.range(1));
  double printer_seconds = 0;
  for (auto _ : state) {
    photoprint::PrintReport report;
    std::string error;
    if (!photoprint::PrintPage(desk.printer, desk.host, page, &report, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    printer_seconds += static_cast<double>(report.printer_time) / vcpu::kSecond;
    state.SetIterationTime(report.wall_seconds);
  }
  state.counters["virtual_s_per_wall_s"] = benchmark::Counter(printer_seconds, benchmark::Counter::kIsRate);
  state.counters["load_avg"] = photoprint::LoadAverage();
}
BENCHMARK(BM_Print)
    ->ArgNames({"lines", "busy_cores"})
    ->Args({photoprint::kSixByFourLines, 0})
    ->Args({photoprint::kSixByFourLines, 4})
    ->Args({photoprint::kSixByEightLines, 0})
    ->Args({kPanoramaLines, 0})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Only the page data's way over the cable is timed; the page then prints
// while the next iteration's printer starts.
void BM_PageDataOverTheCable(benchmark::State& state) {
  const uint32_t lines = static_cast<uint32_t>(state.range(0));
  const RgbImage page = photoprint::MakePhoto(photoprint::kPageWidth, lines);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto desk = std::make_unique<ReadyPrinter>();
    std::string error;
    if (!desk->ready || !desk->host.StartPage(uint16_t(lines), &error) || !desk->host.MakePageData(page, &error)) {
      state.SkipWithError((desk->error + error).c_str());
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool sent = desk->host.SendPageData(&error);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!sent) {
      state.SkipWithError(error.c_str());
      break;
    }
    bytes += desk->host.PageDataBytes();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["page_bytes"] = static_cast<double>(bytes / std::max<int64_t>(1, state.iterations()));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["load_avg"] = photoprint::LoadAverage();
}
BENCHMARK(BM_PageDataOverTheCable)
    ->ArgName("lines")
    ->Arg(photoprint::kSixByFourLines)
    ->Arg(kPanoramaLines)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The host libraries load beside the SDK's other modules.
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Lines a second that the head model burns and captures: each line sent by
// DMA channel 1 into the line window and burnt as the paper moves on.
#include <benchmark/benchmark.h>

#include "tests/platform/board/head_line_rig.h"

namespace {

void BM_CapturedLines(benchmark::State& state) {
  vcpu::TheCpu().PowerOn();
  board::Board b{board::BoardOptions()};
  headrig::LineRig rig(b);
  headrig::Reg(0x34, 0xFFFF);
  headrig::PutLine(1);
  headrig::Feed(true);
  b.head_fpga().RecordBurntLines();
  for (auto _ : state) {
    headrig::SendLine(headrig::kLineSource);
    rig.WaitLines(rig.LinesDone() + 1);
    if (b.head_fpga().BurntLines().size() > 4096) b.head_fpga().RecordBurntLines();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CapturedLines)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Bulk OUT throughput from a host on the virtual cable through the USB0
// controller model's DMA into SDRAM, with the firmware's driver arming the
// pieces: as fast as virtual time goes, and paced to the wall clock as while
// a host is connected.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/firmware/driver/usb_rig.h"

namespace {

using fwtest::UsbRig;
using usbcable::Status;

void Transfers(benchmark::State& state, double speed) {
  UsbRig rig;
  if (!rig.Start()) {
    state.SkipWithError("the device did not enumerate");
    return;
  }
  rig.RunInBackground(speed);
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> data(size, 0xA5);
  const std::vector<uint8_t> command = UsbRig::ReceiveCommand(0xC0800000, size);
  const std::vector<uint8_t> done = {'D', 0, 0, 0, 0};
  fwtest::RawUsbHost& host = rig.host();
  auto transfer = [&] {
    return host.BulkWrite(command.data(), command.size()) == Status::kOk && host.BulkRead(64).ok() &&
           host.BulkWrite(data.data(), data.size()) == Status::kOk && host.BulkRead(64, 60000).data == done;
  };
  // One transfer before the timing: the first one into a new board's SDRAM
  // also pays the host's page faults for it, which a large transfer that
  // runs only once or twice would count as the transfer's own time.
  if (!transfer()) {
    state.SkipWithError("transfer failed");
    return;
  }
  for (auto _ : state) {
    if (!transfer()) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_BulkOutToSdram(benchmark::State& state) { Transfers(state, 0); }
BENCHMARK(BM_BulkOutToSdram)->Arg(1 << 20)->Arg(16 << 20)->Arg(100 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BulkOutToSdramPaced(benchmark::State& state) { Transfers(state, 1); }
BENCHMARK(BM_BulkOutToSdramPaced)->Arg(100 << 20)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

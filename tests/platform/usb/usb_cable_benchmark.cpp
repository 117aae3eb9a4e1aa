// Throughput of the virtual USB cable with a fake device.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/usb/usb_host_end.h"
#include "tests/platform/usb/fake_device.h"

using namespace usbcable;

namespace {

// A device with one connection per direction. The connections are declared last and so are
// released before the device. Opening has to wait for the enumeration, as a device that is not yet
// present cannot be opened.
struct Rig {
  explicit Rig(bool echo) {
    usbtest::FakeDeviceOptions o;
    o.busDir = bus.path();
    o.echo = echo;
    o.keepMessages = false;
    dev = std::make_unique<usbtest::FakeDevice>(o);
    dev->Start();
    dev->WaitEnumerated();
    out = HostConnection::Open(bus.path(), o.name, 0, 0, 0, nullptr);
    in = HostConnection::Open(bus.path(), o.name, 1, 0, 0, nullptr);
  }
  usbtest::TempBus bus;
  std::unique_ptr<usbtest::FakeDevice> dev;
  std::shared_ptr<HostConnection> out, in;
};

// BulkWrite returns once the device has taken the bytes, so the fake's reading is part of the
// time. That work is on another thread, hence real time.
void BM_BulkOut(benchmark::State& state) {
  Rig rig(false);
  std::vector<uint8_t> buf(size_t(state.range(0)), 0xA5);
  for (auto _ : state) {
    size_t acc = 0;
    if (rig.out->BulkWrite(buf.data(), buf.size(), &acc) != Status::kOk) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BulkOut)->Arg(512)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime();

void BM_EchoRoundTrip(benchmark::State& state) {
  Rig rig(true);
  std::vector<uint8_t> buf(size_t(state.range(0)), 0x5A), back(buf.size());
  for (auto _ : state) {
    size_t n = 0;
    rig.out->BulkWrite(buf.data(), buf.size(), &n);
    if (rig.in->BulkRead(back.data(), back.size(), &n, 10000) != Status::kOk) state.SkipWithError("read failed");
  }
  // Each byte crosses the cable twice: a 1 MiB echo counts as 2 MiB.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_EchoRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 20)->UseRealTime();

// Measures the latency of one small request, including waking the fake's thread, rather than
// throughput.
void BM_Control(benchmark::State& state) {
  Rig rig(true);
  auto dev = HostConnection::Open(rig.bus.path(), "FAKE-0001", -1, 0, 0, nullptr);
  uint8_t buf[1024];
  for (auto _ : state) {
    size_t n;
    SetupPacket s{0xA1, req::kPrinterGetDeviceId, 0, 0, 1024};
    dev->Control(s, nullptr, buf, sizeof buf, &n);
  }
}
BENCHMARK(BM_Control)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

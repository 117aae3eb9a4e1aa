// Feeds arbitrary host traffic to the booted firmware over the virtual cable:
// request packets (with honest or lying lengths), payloads and bulk data go
// to the USB task's interpreter and the host request executor. Afterwards the
// printer must still answer a status request; AddressSanitizer watches every
// buffer on the way.
//
// An input is a list of transfers, each one byte of kind, a 16-bit length and
// that many bytes:
//   kind % 4 == 0  the bytes as one bulk OUT transfer (a packet as it comes);
//   kind % 4 == 1  a request: two bytes of command code, the rest its payload,
//                  sent with a head that announces the payload's length;
//   kind % 4 == 2  bulk data in pieces of at most 4096 bytes;
//   kind % 4 == 3  the host reads what the printer has to say.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/board/usb0.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/driver/usb_rig.h"
#include "tests/integration/poll_until.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hosttest::PollUntil;
using std::chrono::seconds;

// Fast enough that the printer's answer time-out (10 s) passes within a
// wall second.
constexpr double kSpeed = 100;
// A bulk receive without progress for this long is abandoned.
constexpr vcpu::Nanos kAbandonTime = 125 * vcpu::kSecond;
constexpr int kReplyWaitMs = 100;
// A printer busy with a request takes no new one meanwhile; the host gives
// a write this long.
constexpr int kWriteWaitMs = 2000;

struct Bench {
  usbtest::TempBus bus;
  board::BoardOptions options;
  std::unique_ptr<board::Printer> printer;
  std::unique_ptr<fwtest::RawUsbHost> host;
  std::unique_ptr<fwtest::BackgroundRun> run;
  int boots = 0;
};

Bench* g_bench = nullptr;

// Stops with the end of the printer's console, which tells what it was doing.
[[noreturn]] void Fail(const char* what) {
  if (g_bench != nullptr && g_bench->printer) {
    g_bench->run.reset();
    const std::string console = fwtest::ConsoleText(g_bench->printer->board());
    std::fprintf(stderr, "%s\n", console.substr(console.size() - std::min<size_t>(console.size(), 3000)).c_str());
  }
  std::fprintf(stderr, "usb_request_fuzzer: %s\n", what);
  std::abort();
}

// At the end of the run: the printer stops before the program's statics go.
void StopPrinter() {
  if (g_bench == nullptr) return;
  g_bench->run.reset();
  g_bench->host.reset();
  g_bench->printer.reset();
  std::error_code ignored;
  std::filesystem::remove_all(g_bench->options.state_dir, ignored);
  std::filesystem::remove_all(g_bench->bus.path(), ignored);
}

bool Write(const Bytes& bytes) {
  return g_bench->host->BulkWrite(bytes.data(), bytes.size(), kWriteWaitMs) == usbcable::Status::kOk;
}

bool SendRequest(uint16_t code, const Bytes& payload) {
  Bytes packet(sizeof(SHostRequestHead) + payload.size());
  const SHostRequestHead head = {uint8_t(code), uint8_t(code >> 8), uint16_t(payload.size())};
  std::memcpy(packet.data(), &head, sizeof head);
  std::copy(payload.begin(), payload.end(), packet.begin() + sizeof head);
  return Write(packet);
}

// The printer answers a status request: its interpreter is back at rest.
// (Answers to earlier requests still on their way are drained first.)
bool AnswersStatus() {
  while (g_bench->host->BulkRead(1024, 10).ok()) {
  }
  return SendRequest(kCmdGetStatus, {}) && g_bench->host->BulkRead(1024, 300).ok();
}

// After a restart (reset, update or a crash the firmware caught itself) the
// host opens the printer again once it answers.
bool Reconnect() {
  g_bench->host->Close();
  return PollUntil([] { return g_bench->host->Open(200); }, seconds(60));
}

// A receive in progress takes status requests as data. Short ones (tone
// curves, most table images) the host fills up; for the others it gives up:
// it closes the printer until the printer has abandoned the receive.
bool EndReceive(int attempt) {
  if (attempt == 0) {
    const Bytes filler(4096, 0);
    for (int piece = 0; piece < 16 && Write(filler); ++piece) {
    }
    return true;
  }
  g_bench->host->Close();
  g_bench->run.reset();
  g_bench->printer->RunFor(kAbandonTime);
  g_bench->run = std::make_unique<fwtest::BackgroundRun>(*g_bench->printer, kSpeed);
  return Reconnect();
}

bool BackAtRest() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (g_bench->printer->Boots() != g_bench->boots) {
      g_bench->boots = g_bench->printer->Boots();
      if (!Reconnect()) return false;
    }
    if (AnswersStatus()) return true;
    if (!EndReceive(attempt)) return false;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_bench = new Bench;
  g_bench->options = fwtest::BenchOptions();
  g_bench->options.publish_usb = true;
  g_bench->options.usb_bus_dir = g_bench->bus.path();
  g_bench->printer = fwtest::BootPrinter(g_bench->options);
  // Registered once the simulation's own statics exist, so it runs first.
  std::atexit(StopPrinter);
  usbcable::DeviceEnd* cable = g_bench->printer->board().usb0().cable();
  if (!fwtest::RunUntilFromCable(
          *g_bench->printer, [cable] { return cable->IsEnumerated(); }, 60000))
    Fail("the printer did not enumerate");
  board::Board& board = g_bench->printer->board();
  if (!g_bench->printer->RunUntil([&board] { return board.ConsoleFind("Main Loop ...") != std::string::npos; },
                                  60 * vcpu::kSecond))
    Fail("start-up did not reach the main loop");
  g_bench->host = std::make_unique<fwtest::RawUsbHost>(g_bench->bus.path(),
                                                       board::UsbDeviceName(PRINTER_MODEL, g_bench->options.state_dir));
  if (!g_bench->host->Open()) Fail("the host cannot open the printer");
  g_bench->boots = g_bench->printer->Boots();
  g_bench->run = std::make_unique<fwtest::BackgroundRun>(*g_bench->printer, kSpeed);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fwtest::RawUsbHost& host = *g_bench->host;
  for (size_t at = 0; at + 3 <= size;) {
    const uint8_t kind = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    const Bytes bytes(data + at + 3, data + at + 3 + length);
    at += 3 + length;
    switch (kind % 4) {
      case 0: Write(bytes); break;
      case 1:
        if (bytes.size() >= 2) SendRequest(uint16_t(bytes[0] | bytes[1] << 8), Bytes(bytes.begin() + 2, bytes.end()));
        break;
      case 2:
        for (size_t piece = 0; piece < bytes.size(); piece += 4096)
          Write(Bytes(bytes.begin() + piece, bytes.begin() + std::min(bytes.size(), piece + 4096)));
        break;
      case 3: host.BulkRead(1024, kReplyWaitMs); break;
    }
  }
  if (g_bench->printer->Halted()) Fail(g_bench->printer->HaltReason().c_str());
  if (!BackAtRest()) Fail("the printer no longer answers a status request");
  return 0;
}

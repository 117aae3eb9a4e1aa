// Feeds arbitrary host traffic to a ready printer over the virtual cable:
// request packets (with honest or lying lengths), payloads and bulk data go
// to the USB task's interpreter and the host request executor. Afterwards the
// printer must still answer a status request; AddressSanitizer watches every
// buffer on the way.
//
// The inputs start from a ready printer made once, with nothing kept in
// files (its flash would be a file that every later input shares). A keeper
// process forked from this one before libFuzzer starts threads of its own
// (a fork copies no other thread, nor a lock one of them holds) keeps it
// paused. For the inputs the keeper forks a worker, which plugs the printer
// into a bus of its own and runs the inputs as the host, one after the
// other, each from the printer as the one before left it: ready and at rest
// (the settings an input changed stay). An input that leaves the printer
// otherwise (restarted, busy, showing an error, in a receive it had to
// abandon) ends the worker, and the next input starts from a new one and
// the ready printer again. After each input the
// worker hands its coverage counters back to this process for libFuzzer.
// What it finds (a sanitizer's report, a printer that halted or no longer
// answers) it reports and ends with; the keeper tells, and this process
// stops with the input as libFuzzer's crash.
//
// An input is a list of transfers, each one byte of kind, a 16-bit length and
// that many bytes:
//   kind % 4 == 0  the bytes as one bulk OUT transfer (a packet as it comes);
//   kind % 4 == 1  a request: two bytes of command code, the rest its payload,
//                  sent with a head that announces the payload's length;
//   kind % 4 == 2  bulk data in pieces of at most 4096 bytes;
//   kind % 4 == 3  the host reads what the printer has to say.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "tests/support/poll_until.h"

namespace {

// libFuzzer's coverage counters of this program (its inline 8-bit
// counters), as the program's start-up registers them with libFuzzer.
uint8_t* g_counters = nullptr;
size_t g_counters_size = 0;

}  // namespace

// The link wraps the registration (tests/fuzz/CMakeLists.txt).
extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" void __wrap___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop) {
  g_counters = start;
  g_counters_size = static_cast<size_t>(stop - start);
  __real___sanitizer_cov_8bit_counters_init(start, stop);
}

namespace {

using Bytes = std::vector<uint8_t>;
using hosttest::PollUntil;
using std::chrono::seconds;

// Fast enough that the printer's answer time-out (10 s) passes within a
// wall second.
constexpr double kSpeed = 100;
constexpr vcpu::Nanos kStartUpLimit = 400 * vcpu::kSecond;
// A bulk receive without progress for this long is abandoned.
constexpr vcpu::Nanos kAbandonTime = 125 * vcpu::kSecond;
// How long the host waits for what the printer has to say (1 s of its time).
constexpr int kReplyWaitMs = 10;
// A printer busy with a request takes no new one meanwhile; the host gives
// a write this long (25 s of the printer's time).
constexpr int kWriteWaitMs = 250;

// What this process hears after an input: the worker's outcome, or the
// keeper's word that the worker ended (its wait status follows).
enum Heard : uint8_t {
  kAsItWas = 0,    // the next input runs on
  kDisturbed = 1,  // the worker ends; the next starts from the ready printer
  kEnded = 2,
};

// The ready printer, paused; in the worker, the host too.
struct Bench {
  usbtest::TempBus bus;
  std::string device;
  std::unique_ptr<board::Printer> printer;
  std::unique_ptr<fwtest::RawUsbHost> host;
  std::unique_ptr<fwtest::BackgroundRun> run;
  int boots = 0;
  uint8_t* coverage = nullptr;  // shared with the workers
  // Pipes between this process and the keeper (the workers inherit its
  // ends): the inputs, what was heard, the orders for a new worker.
  int inputs[2] = {-1, -1};
  int heard[2] = {-1, -1};
  int orders[2] = {-1, -1};
  bool worker = false;  // one runs the inputs
  int inputs_run = 0;   // by the worker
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

// At the end of the run: the keeper and its worker go with the pipes.
void StopKeeper() {
  if (g_bench == nullptr) return;
  ::close(g_bench->orders[1]);
  ::close(g_bench->inputs[1]);
  std::error_code ignored;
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
// (Answers to earlier requests still on their way are drained first.) The
// status code it answers goes to `status`.
bool AnswersStatus(uint8_t* status) {
  while (g_bench->host->BulkRead(1024, kReplyWaitMs).ok()) {
  }
  if (!SendRequest(kCmdGetStatus, {})) return false;
  const fwtest::RawUsbHost::Reply reply = g_bench->host->BulkRead(1024, 300);
  SHostReplyHeader head = {};
  if (reply.ok() && reply.data.size() >= sizeof head) std::memcpy(&head, reply.data.data(), sizeof head);
  *status = head.ucStatusCode;
  return reply.ok();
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

// Whether the printer is back at rest; `undisturbed` tells whether it got
// there at the first status request, without a restart, reading ready.
bool BackAtRest(bool* undisturbed) {
  *undisturbed = true;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (g_bench->printer->Boots() != g_bench->boots) {
      *undisturbed = false;
      g_bench->boots = g_bench->printer->Boots();
      if (!Reconnect()) return false;
    }
    uint8_t status = 0;
    if (AnswersStatus(&status)) {
      *undisturbed = *undisturbed && status == kPrinterStatusReady;
      return true;
    }
    *undisturbed = false;
    if (!EndReceive(attempt)) return false;
  }
  return false;
}

void SendInput(const uint8_t* data, size_t size) {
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
      case 3: g_bench->host->BulkRead(1024, kReplyWaitMs); break;
    }
  }
}

bool ReadAll(int fd, void* to, size_t size) {
  for (size_t got = 0; got < size;) {
    const ssize_t n = ::read(fd, static_cast<uint8_t*>(to) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* from, size_t size) {
  for (size_t put = 0; put < size;) {
    const ssize_t n = ::write(fd, static_cast<const uint8_t*>(from) + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

// The worker: the printer plugged into the bus; then each input sent, the
// printer at rest again and the coverage handed back, until an input
// leaves the printer disturbed or no input comes.
[[noreturn]] void Work() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // it goes with the keeper
  board::Printer& printer = *g_bench->printer;
  printer.board().usb0().Publish(g_bench->bus.path(), g_bench->device);
  usbcable::DeviceEnd* cable = printer.board().usb0().cable();
  if (!fwtest::RunUntilFromCable(
          printer, [cable] { return cable->IsEnumerated(); }, 60000))
    Fail("the printer did not enumerate");
  g_bench->host = std::make_unique<fwtest::RawUsbHost>(g_bench->bus.path(), g_bench->device);
  if (!g_bench->host->Open()) Fail("the host cannot open the printer");
  g_bench->boots = printer.Boots();
  g_bench->run = std::make_unique<fwtest::BackgroundRun>(printer, kSpeed);
  for (uint64_t size = 0; ReadAll(g_bench->inputs[0], &size, sizeof size);) {
    Bytes input(size);
    if (!ReadAll(g_bench->inputs[0], input.data(), input.size())) break;
    std::memset(g_counters, 0, g_counters_size);
    SendInput(input.data(), input.size());
    if (printer.Halted()) Fail(printer.HaltReason().c_str());
    bool undisturbed = false;
    if (!BackAtRest(&undisturbed)) Fail("the printer no longer answers a status request");
    const Heard outcome = undisturbed ? kAsItWas : kDisturbed;
    std::memcpy(g_bench->coverage, g_counters, g_counters_size);
    if (!WriteAll(g_bench->heard[1], &outcome, sizeof outcome) || outcome == kDisturbed) break;
  }
  ::_exit(0);
}

// The keeper: a worker for each order, and word of how it ended; it ends
// with the orders.
[[noreturn]] void Keep() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a process stopped at a time-out takes it along
  ::close(g_bench->inputs[1]);
  ::close(g_bench->heard[0]);
  ::close(g_bench->orders[1]);
  for (uint8_t order = 0; ReadAll(g_bench->orders[0], &order, sizeof order);) {
    const pid_t worker = ::fork();
    if (worker < 0) Fail("cannot fork a worker");
    if (worker == 0) Work();
    int status = 0;
    while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    const Heard ended = kEnded;
    if (!WriteAll(g_bench->heard[1], &ended, sizeof ended) || !WriteAll(g_bench->heard[1], &status, sizeof status))
      break;
  }
  ::_exit(0);
}

// What this process hears next.
Heard Hear() {
  Heard heard = kEnded;
  if (!ReadAll(g_bench->heard[0], &heard, sizeof heard)) Fail("the keeper of the ready printer is gone");
  return heard;
}

// Hands the input to the worker (it may end before it took it all); what
// is heard then.
Heard HandOver(const uint8_t* data, size_t size) {
  Bytes message(sizeof(uint64_t) + size);
  const uint64_t length = size;
  std::memcpy(message.data(), &length, sizeof length);
  std::copy(data, data + size, message.begin() + sizeof length);
  for (size_t put = 0; put < message.size();) {
    pollfd fds[2] = {{g_bench->inputs[1], POLLOUT, 0}, {g_bench->heard[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) Fail("cannot wait for the worker");
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::write(g_bench->inputs[1], message.data() + put, message.size() - put);
    if (n < 0 && errno != EINTR && errno != EAGAIN) Fail("cannot hand the input over");
    if (n > 0) put += static_cast<size_t>(n);
  }
  return Hear();
}

// The keeper's word that the worker ended, after `heard`. A worker that
// ended with what it found, or without the outcome of its input, makes the
// input libFuzzer's crash.
void WorkerEnded(Heard heard) {
  const bool told = heard == kDisturbed;
  if (told) heard = Hear();
  int status = 0;
  if (heard != kEnded || !ReadAll(g_bench->heard[0], &status, sizeof status)) Fail("the keeper's word is garbled");
  g_bench->worker = false;
  if (told && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::fprintf(stderr, "usb_request_fuzzer: the worker %s %d at its input %d from the ready printer\n",
               WIFEXITED(status) ? "ended with" : "was ended by signal",
               WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), g_bench->inputs_run);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_bench = new Bench;
  g_bench->device = board::UsbDeviceName(PRINTER_MODEL, "usb-request-fuzzer");
  // Erased parts and nothing kept in files: its first start-up formats
  // them, sets up the ribbon and loads the paper put in.
  g_bench->printer = fwtest::BootPrinter(fwtest::ErasedBoardOptions());
  board::Board& board = g_bench->printer->board();
  board.InsertPaper();
  board.InsertRibbon(board::BuildRibbon(board::RibbonOrder{}));
  if (!g_bench->printer->RunUntil(fwtest::ApplicationReady, kStartUpLimit)) Fail("the printer did not get ready");
  void* shared = ::mmap(nullptr, g_counters_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) Fail("no memory to share with the workers");
  g_bench->coverage = static_cast<uint8_t*>(shared);
  if (::pipe2(g_bench->inputs, O_CLOEXEC) != 0 || ::pipe2(g_bench->heard, O_CLOEXEC) != 0 ||
      ::pipe2(g_bench->orders, O_CLOEXEC) != 0)
    Fail("no pipes for the keeper");
  const pid_t keeper = ::fork();
  if (keeper < 0) Fail("cannot fork the keeper");
  if (keeper == 0) Keep();
  ::close(g_bench->inputs[0]);
  ::close(g_bench->heard[1]);
  ::close(g_bench->orders[0]);
  g_bench->printer.reset();  // the keeper's now
  std::atexit(StopKeeper);
  // The input goes over while word of a worker's end may come.
  ::fcntl(g_bench->inputs[1], F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_bench->worker) {
    const uint8_t order = 1;
    if (!WriteAll(g_bench->orders[1], &order, sizeof order)) Fail("the keeper of the ready printer is gone");
    g_bench->worker = true;
    g_bench->inputs_run = 0;
  }
  ++g_bench->inputs_run;
  const Heard heard = HandOver(data, size);
  if (heard != kEnded) std::memcpy(g_counters, g_bench->coverage, g_counters_size);
  if (heard != kAsItWas) WorkerEnded(heard);
  return 0;
}

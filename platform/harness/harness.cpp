#include "platform/harness/harness.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/harness/factory.h"
#include "platform/harness/host_link.h"
#include "platform/harness/person.h"
#include "platform/kernel/crt.h"
#include "platform/usb/usb_cable.h"
#include "protocol/usb_protocol.h"

namespace board {

Printer::Printer(const KernelConfig& firmware, BoardOptions options) : firmware_(firmware) {
  vcpu::TheCpu().PowerOn();
  // What the firmware's variables read before the first boot: never an
  // earlier printer's values.
  crt::InitFirmwareRam();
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
  const bool running = Run(duration);
  board_->SaveWorldIfDue();
  return running;
}

bool Printer::Run(vcpu::Nanos duration) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  const vcpu::Nanos target = cpu.Now() + duration;
  while (!halted_) {
    if (interrupted_) return true;
    if (!running_) {
      Boot();
      continue;
    }
    if (cpu.Now() >= target) return true;
    // Quiet: stopping to look must not change how the firmware spins.
    vcpu::EventId pause = cpu.Schedule(
        target, [] { kernel::PauseForController(); }, true);
    awaiting_pause_ = true;
    kernel::Resume();
    const bool paused = kernel::WaitPaused();
    awaiting_pause_ = false;
    if (paused) {
      if (cpu.Now() >= target) return true;
      cpu.Cancel(pause);  // paused early by someone else's event or by Interrupt
      continue;
    }
    // Every task thread has ended: the board reset or halted.
    kernel::Join();
    running_ = false;
    if (cpu.PendingStop() == vcpu::StopReason::kReset) {
      last_reset_ = cpu.StopText();
      if (restarted_) restarted_(cpu.Now(), last_reset_);
    } else {
      halted_ = true;
      halt_reason_ = cpu.StopText();
    }
  }
  return false;
}

void Printer::Interrupt() {
  interrupted_ = true;
  // Outside input wakes the CPU from a paced sleep. Whoever holds the CPU
  // takes it at the next step: pacing ends (a boot under way then finishes
  // at once), and the firmware hands the CPU back to a RunFor waiting for it.
  vcpu::TheCpu().PostInput([this] {
    vcpu::Cpu& cpu = vcpu::TheCpu();
    cpu.SetRealTime(0);
    if (awaiting_pause_ && cpu.PendingStop() == vcpu::StopReason::kNone) kernel::PauseForController();
  });
}

void Printer::PowerOff() {
  StopFirmware();
  board_->Persist();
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
  // Each check searches only what came since the last one (and the tail a
  // match may have begun in).
  size_t from = board_->ConsoleSize();
  return RunUntil(
      [&] {
        const size_t searched = board_->ConsoleSize();
        if (board_->ConsoleFind(text, from) != std::string::npos) return true;
        if (searched >= text.size()) from = std::max(from, searched - text.size() + 1);
        return false;
      },
      limit);
}

}  // namespace board

namespace board {
namespace {

// At the slowest speed a virtual millisecond lasts about 12 days; far slower
// ones would overflow the pacing's wall-clock arithmetic.
constexpr double kSlowestSpeed = 1e-9;
constexpr double kLongestRun = 1e9;  // seconds of virtual time
constexpr double kMostPagePrograms = 4294967295.0;

struct ProgramOptions {
  std::string state_dir;
  // 0: as fast as it goes, keeping to the wall clock only while the firmware
  // waits on a host.
  double speed = 0;
  double stop_after = -1;                // not given: until a signal
  double kill_after = -1;                // not given: no kill
  double power_cut_after_programs = -1;  // not given: no power cut
  bool media = true;                     // a new printer leaves the factory with paper and a ribbon in
  bool quiet = false;                    // the firmware's console left out
};

std::string SpeedRange() {
  char text[64];
  std::snprintf(text, sizeof text, "0, or %g and more", kSlowestSpeed);
  return text;
}

std::string StopAfterRange() {
  char text[64];
  std::snprintf(text, sizeof text, "0 to %.0f seconds", kLongestRun);
  return text;
}

std::string PageProgramsRange() {
  char text[64];
  std::snprintf(text, sizeof text, "a whole number from 0 to %.0f", kMostPagePrograms);
  return text;
}

void PrintUsage(const std::string& program) {
  std::printf(
      "usage: %s --state DIR [--speed X] [--stop-after SECONDS] [--kill-after SECONDS] [--power-cut-after-programs N] "
      "[--no-media] [--quiet]\n"
      "  --state DIR           the printer's flash, EEPROMs, co-processor memory, ribbon tag and clock (created when "
      "missing, locked while the program runs); a new one is a printer as it leaves the factory: a serial number of "
      "its own, 6-inch paper threaded and a new 6x8 ribbon in\n"
      "  --speed X             paces virtual time to the wall clock times X (%s; 0, the default, runs as fast as it "
      "goes, at the wall clock's pace only while the firmware waits on a host's transfer)\n"
      "  --stop-after SECONDS  ends the run after that much virtual time (%s); without it: runs until SIGINT or "
      "SIGTERM\n"
      "  --kill-after SECONDS  the program kills itself with SIGKILL after that much virtual time (%s), as a kill "
      "from outside would at that moment\n"
      "  --power-cut-after-programs N  the power fails half-way through the serial flash's next page program "
      "after N of this run (%s), once; the board then starts again\n"
      "  --no-media            a new printer leaves the factory without paper and ribbon\n"
      "  --quiet               leaves the firmware's console out: only the program's own lines (what runs, a person's "
      "actions, what the printer shows while it waits for a person and what clears it, ready, restarts, the stop)\n"
      "  --help                shows this text\n",
      program.c_str(), SpeedRange().c_str(), StopAfterRange().c_str(), StopAfterRange().c_str(),
      PageProgramsRange().c_str());
  std::printf("While it runs, a person at the printer acts on it with lines on standard input, one action a line:\n%s",
              kPersonActionsHelp);
}

// Reads a number option's value; returns what is wrong with it (empty:
// nothing).
std::string ParseNumber(const std::string& option, const char* text, bool (*in_range)(double), const std::string& range,
                        double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  const std::string quoted = option + " '" + text + "'";
  if (end == text || *end != '\0') return quoted + " is not a number";
  if (!std::isfinite(*value)) return quoted + " is not a finite number";
  if (errno == ERANGE || !in_range(*value)) return quoted + " is out of range (" + range + ")";
  return std::string();
}

// Reads the command line into `options`; returns what is wrong with it
// (empty: nothing).
std::string ParseCommandLine(int argc, char** argv, ProgramOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--no-media") {
      options->media = false;
      continue;
    }
    if (option == "--quiet") {
      options->quiet = true;
      continue;
    }
    if (option != "--state" && option != "--speed" && option != "--stop-after" && option != "--kill-after" &&
        option != "--power-cut-after-programs") {
      return option.compare(0, 1, "-") == 0 ? "unknown option '" + option + "'" : "unexpected word '" + option + "'";
    }
    if (i + 1 >= argc || argv[i + 1][0] == '\0' || std::string(argv[i + 1]).compare(0, 2, "--") == 0) {
      return "option " + option + " needs a value";
    }
    const char* value = argv[++i];
    std::string error;
    if (option == "--state") {
      options->state_dir = value;
    } else if (option == "--speed") {
      error = ParseNumber(
          option, value, [](double speed) { return speed == 0 || speed >= kSlowestSpeed; }, SpeedRange(),
          &options->speed);
    } else if (option == "--stop-after" || option == "--kill-after") {
      error = ParseNumber(
          option, value, [](double seconds) { return seconds >= 0 && seconds <= kLongestRun; }, StopAfterRange(),
          option == "--stop-after" ? &options->stop_after : &options->kill_after);
    } else {
      error = ParseNumber(
          option, value, [](double n) { return n >= 0 && n <= kMostPagePrograms && n == std::floor(n); },
          PageProgramsRange(), &options->power_cut_after_programs);
    }
    if (!error.empty()) return error;
  }
  if (options->state_dir.empty()) return "option --state DIR is missing";
  return std::string();
}

// Takes SIGINT and SIGTERM on a thread of its own (the signals are blocked
// in every other thread) and interrupts the printer's run.
class StopSignalWatcher {
 public:
  StopSignalWatcher(const sigset_t& signals, Printer& printer)
      : signals_(signals), thread_([this, &printer] { Watch(printer); }) {}
  ~StopSignalWatcher() {
    done_ = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }
  // The signal that ended the run (0: none).
  int Received() const { return received_; }

 private:
  void Watch(Printer& printer) {
    int signal = 0;
    while (sigwait(&signals_, &signal) == 0 && !done_) {
      if (received_ == 0) received_ = signal;
      printer.Interrupt();
    }
  }

  sigset_t signals_;
  std::atomic<bool> done_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};

std::string SpeedText(double speed) {
  if (speed == 0) return "as fast as it goes";
  char text[64];
  std::snprintf(text, sizeof text, "%g times the wall clock", speed);
  return text;
}

double Seconds(vcpu::Nanos time) { return static_cast<double>(time) / static_cast<double>(vcpu::kSecond); }

std::string AbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The panel's text in words: its blanks run together.
std::string PanelWords(const std::string& panel) {
  std::string words;
  for (const char c : panel) {
    if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// Says, from what the printer shows a host, when it is ready (first, again
// after an error it showed and after each restart), and each error it shows
// and waits on with what a person does to clear it; and each restart of the
// board with its cause. What it shows counts once it has stood longer than
// the printer's own confirmations take (new paper seen for 1 s, the cover
// closed for 2 s), so that what passes by itself is not said: a start-up's
// "No Paper" before the threaded paper is confirmed, the moment of ready
// between a jam the printer finds cleared and "No Paper".
class ShowsWatch {
 public:
  static constexpr vcpu::Nanos kStands = 3 * vcpu::kSecond;

  ShowsWatch(std::string program, int model, std::function<void(const std::string&)> say)
      : program_(std::move(program)), model_(model), say_(std::move(say)) {}

  void Look(const PrinterShows& shows, vcpu::Nanos now, Ribbon& ribbon) {
    if (shows.status == kPrinterStatusUpdate) updating_seen_ = true;
    const int showing = shows.status == kPrinterStatusReady   ? kReady
                        : shows.status == kPrinterStatusError ? shows.error_group << 8 | shows.error_detail
                                                              : kBusy;
    if (showing != showing_) {
      showing_ = showing;
      since_ = now;
    }
    if (now - since_ < kStands || showing_ == stood_) return;
    stood_ = showing_;
    char head[96];
    if (showing_ == kReady && (!ready_said_ || error_said_)) {
      ready_said_ = true;
      error_said_ = false;
      std::snprintf(head, sizeof head, "%s: ready at %.3f s of virtual time", program_.c_str(), Seconds(since_));
      say_(head);
    }
    if (showing_ == kReady || showing_ == kBusy) return;
    error_said_ = true;
    std::snprintf(head, sizeof head, "%s: %.3f s: shows %s (error 0x%04X): ", program_.c_str(), Seconds(since_),
                  PanelWords(shows.panel).c_str(), showing_);
    say_(head + PersonsActionsFor(model_, shows.error_group, shows.error_detail, ribbon.Loaded() && ribbon.UsedUp()));
  }

  // The board restarted: what it shows is judged anew from then on, and its
  // next ready is said again.
  void Restarted(vcpu::Nanos at, const std::string& reset_source) {
    char head[96];
    std::snprintf(head, sizeof head, "%s: %.3f s: the board restarts (", program_.c_str(), Seconds(at));
    say_(head + Cause(reset_source) + ")");
    showing_ = kBusy;
    stood_ = kBusy;
    since_ = at;
    ready_said_ = false;
    error_said_ = false;
    updating_seen_ = false;
  }

 private:
  static constexpr int kBusy = -1;  // neither ready nor showing an error
  static constexpr int kReady = -2;

  // A reset the firmware made through its reset line follows a firmware
  // update when the printer showed one since it started.
  std::string Cause(const std::string& reset_source) const {
    if (reset_source == Board::kPowerCutReset) return "a power cut";
    if (reset_source == Board::kWatchdogReset) return "its watchdog expired";
    if (reset_source == Board::kResetLineReset) {
      return updating_seen_ ? "a reset after a firmware update" : "a reset by the firmware";
    }
    return reset_source;
  }

  const std::string program_;
  const int model_;
  std::function<void(const std::string&)> say_;
  int showing_ = kBusy;  // ready, busy or the error's group and detail
  vcpu::Nanos since_ = 0;
  int stood_ = kBusy;  // what stood last
  bool ready_said_ = false;
  bool error_said_ = false;     // since ready was said
  bool updating_seen_ = false;  // a firmware update since the board started
};

}  // namespace

int RunPrinterProgram(int argc, char** argv, const KernelConfig& firmware, int model,
                      const std::function<PrinterShows()>& shows) {
  const std::string program = "fwmain" + std::to_string(model);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      PrintUsage(program);
      return 0;
    }
  }
  ProgramOptions options;
  const std::string error = ParseCommandLine(argc, argv, &options);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(), program.c_str());
    return 2;
  }

  // Blocked before the board starts its threads, which inherit the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  BoardOptions board_options;
  board_options.model = model;
  board_options.state_dir = options.state_dir;
  board_options.echo_console = !options.quiet;
  board_options.publish_usb = true;
  FactoryOrder order;
  order.model = model;
  order.state_dir = options.state_dir;
  order.media = options.media;
  std::unique_ptr<Printer> printer;
  std::optional<FactoryPrinter> made;
  try {
    made = MakeNewPrinter(firmware, order);
    printer = std::make_unique<Printer>(firmware, board_options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return 1;
  }
  if (options.power_cut_after_programs >= 0) {
    printer->board().spi_flash().CutPowerAfterPagePrograms(static_cast<uint32_t>(options.power_cut_after_programs));
  }
  std::printf("%s: model %d, state directory %s, USB device %s on bus %s, speed: %s\n", program.c_str(), model,
              AbsolutePath(options.state_dir).c_str(), UsbDeviceName(model, options.state_dir).c_str(),
              usbcable::BusDirectory().c_str(), SpeedText(options.speed).c_str());
  if (made) {
    std::printf("%s: the factory run ended: serial number %s; %s\n", program.c_str(), made->serial.c_str(),
                made->media.c_str());
  }
  std::fflush(stdout);

  const auto moment = [](double seconds) {
    return seconds < 0 ? vcpu::kNever : static_cast<vcpu::Nanos>(seconds * static_cast<double>(vcpu::kSecond));
  };
  const vcpu::Nanos kill_at = moment(options.kill_after);
  const vcpu::Nanos end = std::min(moment(options.stop_after), kill_at);
  constexpr vcpu::Nanos kSlice = 100 * vcpu::kMilli;
  std::string why;
  int status = 0;
  // A program run in the background of a terminal reads no actions rather
  // than being stopped for reading.
  ::signal(SIGTTIN, SIG_IGN);
  // The program's own lines go between the firmware's, or alone.
  Board& board = printer->board();
  const auto say = [&board, quiet = options.quiet](const std::string& line) {
    if (!quiet) {
      board.EchoLine(line);
    } else {
      std::fputs((line + "\n").c_str(), stdout);
      std::fflush(stdout);
    }
  };
  auto person = std::make_unique<PersonAtStandardInput>(
      board, program, std::make_shared<HostLink>(usbcable::BusDirectory(), UsbDeviceName(model, options.state_dir)),
      say);
  {
    StopSignalWatcher signals(stop_signals, *printer);
    printer->SetSpeed(options.speed);
    ShowsWatch watch(program, model, say);
    printer->OnRestart([&watch](vcpu::Nanos at, const std::string& why) { watch.Restarted(at, why); });
    while (!signals.Received() && printer->Now() < end) {
      const vcpu::Nanos left = end - printer->Now();
      if (!printer->RunFor(left < kSlice ? left : kSlice)) break;
      // Between slices the firmware is paused. A host sees the status once
      // the device is on the bus.
      if (board.usb0().SoftConnected()) watch.Look(shows(), printer->Now(), board.ribbon());
    }
    if (!printer->Halted() && !signals.Received() && printer->Now() >= kill_at) {
      std::fflush(stdout);
      ::raise(SIGKILL);
    }
    if (printer->Halted()) {
      why = "the board halted: " + printer->HaltReason();
      std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
      status = 1;
    } else if (signals.Received() != 0) {
      why = signals.Received() == SIGINT ? "SIGINT" : "SIGTERM";
    } else {
      why = "the set virtual time was reached";
    }
  }
  try {
    printer->PowerOff();
  } catch (const StateError& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    status = 1;
  }
  person.reset();
  const int resets = printer->Boots() > 1 ? printer->Boots() - 1 : 0;
  std::printf("%s: stopped at %.3f s of virtual time (%s); board resets: %d\n", program.c_str(),
              Seconds(printer->Now()), why.c_str(), resets);
  std::fflush(stdout);
  return status;
}

}  // namespace board

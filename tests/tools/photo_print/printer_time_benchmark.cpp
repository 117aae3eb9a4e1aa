// The printer's own time, phase by phase: a new printer of the build's model
// starts up, then prints 6x4 and 6x8 pages as an application sends them
// (the first right after ready, others back to back, one after two minutes
// of idling). A phase is the time the printer showed one status code,
// read every millisecond of its time (StatusWatch). The host's own work
// does not count: the printer runs at the wall clock's pace while the host
// talks to it and stands paused while the host makes the page data
// (SendPagePromptly). The machine's load average goes beside the figures.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "firmware/base/model.h"
#include "tools/photo_print/load_average.h"
#include "tools/photo_print/photo.h"
#include "tools/photo_print/print_run.h"

namespace {

using photoprint::DeskPrinter;
using photoprint::HostClient;

constexpr vcpu::Nanos kIdle = 120 * vcpu::kSecond;
constexpr vcpu::Nanos kLimit = 900 * vcpu::kSecond;

// The only error these runs show: a new printer's paper is threaded but not
// loaded, so its first start-up shows No Paper until the paper has been seen
// for a second and its load is asked for.
const char* PhaseName(uint32_t code) {
  switch (code) {
    case 0x00: return "ready";
    case 0x11: return "No Paper shown until the threaded paper has been seen for 1 s";
    case 0x31: return "start-up: firmware, head voltage, mechanism initialisation";
    case 0x32: return "ribbon set-up";
    case 0x33: return "paper load and trim";
    case 0x34: return "cooling";
    case 0x61: return "print start: ribbon, paper re-alignment, print position";
    case 0x62: return "head preheat";
    case 0x63: return "yellow";
    case 0x64: return "paper return";
    case 0x65: return "magenta";
    case 0x66: return "paper return";
    case 0x67: return "cyan";
    case 0x68: return "paper return";
    case 0x69: return "overcoat";
    case 0x6A: return "feed to the cut, cut";
    case 0x6B:
      return kHasSlitter ? "slitting feed-out, eject" : "finishing cuts: each piece fed past the cutter, cut off";
    case 0x6C: return "page end: ribbon panel, paper re-alignment";
    case 0x70: return kHasSlitter ? "slitting feed-out with a slitter away from home, eject" : "";
    default: return "";
  }
}

double Seconds(vcpu::Nanos time) { return static_cast<double>(time) / vcpu::kSecond; }

// The phases from the first busy status at or after `from` until the
// printer reads ready again, the first beside `since`; the time it got
// there (0: it did not).
vcpu::Nanos Report(const char* what, const std::vector<photoprint::StatusChange>& changes, vcpu::Nanos from,
                   vcpu::Nanos since, const char* since_what) {
  size_t i = 0, end = 0;
  if (!photoprint::BusySpan(changes, from, &i, &end)) {
    std::printf("%s: the printer did not come back to ready\n", what);
    return 0;
  }
  std::printf("%s: %.1f s from status 0x%02X to ready\n", what, Seconds(changes[end].at - changes[i].at),
              changes[i].code);
  std::printf("  (%.2f s after %s)\n", Seconds(changes[i].at) - Seconds(since), since_what);
  for (size_t k = i; k < end; ++k) {
    std::printf("  0x%02X %7.2f s  %s\n", changes[k].code, Seconds(changes[k + 1].at - changes[k].at),
                PhaseName(changes[k].code));
  }
  return changes[end].at;
}

// Runs the printer until `done` holds or it halted, then pauses it.
template <class Done>
void RunUntil(DeskPrinter& printer, Done done) {
  printer.Run();
  while (!done() && !printer.Halted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  printer.Pause();
}

void PrintUsage(const std::string& program) {
  std::printf(
      "usage: %s [--help]\n"
      "Tells a new %d printer's own time phase by phase, one line a status code, beside the machine's load\n"
      "average: its first start-up, then 6x4 and 6x8 pages as an application sends them (the first right after\n"
      "ready, others back to back, one after two minutes of idling). It takes no options.\n"
      "  --help  shows this text\n",
      program.c_str(), PRINTER_MODEL);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = "printer_time_benchmark_" + std::to_string(PRINTER_MODEL);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      PrintUsage(program);
      return 0;
    }
  }
  if (argc > 1) {
    const std::string word = argv[1];
    std::fprintf(stderr, "%s: %s '%s'\nTry '%s --help'.\n", program.c_str(),
                 word.compare(0, 1, "-") == 0 ? "unknown option" : "unexpected word", word.c_str(), argv[0]);
    return 2;
  }
  // The host libraries load beside the SDK's other modules.
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
  try {
    DeskPrinter printer;
    HostClient host;
    std::string error;
    std::printf("A new %d printer, its own time by status code (load average %.2f):\n", PRINTER_MODEL,
                photoprint::LoadAverage());
    if (!photoprint::StartUp(printer, host, &error)) {
      std::printf("no start-up: %s\n", error.c_str());
      return 1;
    }
    printer.Pause();
    vcpu::Nanos ready = Report("first start-up", printer.status().Changes(), 0, 0, "switching on");

    struct Page {
      const char* what;
      uint32_t lines;
      vcpu::Nanos idle_before;
    };
    const Page pages[] = {{"6x4 right after ready", photoprint::kSixByFourLines, 0},
                          {"6x4 back to back (the rest of the panel)", photoprint::kSixByFourLines, 0},
                          {"6x8 back to back", photoprint::kSixByEightLines, 0},
                          {"6x4 after two minutes of idling", photoprint::kSixByFourLines, kIdle},
                          {"6x8 after two minutes of idling", photoprint::kSixByEightLines, kIdle}};
    for (const Page& page : pages) {
      if (ready == 0) return 1;
      RunUntil(printer, [&] { return printer.VirtualNow() >= ready + page.idle_before; });
      const vcpu::Nanos asked = printer.VirtualNow();
      if (!photoprint::SendPagePromptly(printer, host, photoprint::MakePhoto(photoprint::kPageWidth, page.lines),
                                        &error)) {
        std::printf("%s: %s\n", page.what, error.c_str());
        return 1;
      }
      const vcpu::Nanos sent = printer.VirtualNow();
      std::printf("%s: page data sent %.1f s after ready\n", page.what, Seconds(sent - ready));
      size_t busy = 0, back = 0;
      RunUntil(printer, [&] {
        return photoprint::BusySpan(printer.status().Changes(), asked, &busy, &back) ||
               printer.VirtualNow() > sent + kLimit;
      });
      ready = Report(page.what, printer.status().Changes(), asked, sent, "its page data was sent");
    }
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  return 0;
}

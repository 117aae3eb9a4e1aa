// The printer's own time, phase by phase: a new printer of the build's model
// starts up, then prints 6x4 and 6x8 pages as an application sends them
// (the first right after ready, others back to back, one after two minutes
// of idling). A phase is the time the printer showed one status code,
// sampled every millisecond of its time. The host's own work does not
// count: the printer runs at the wall clock's pace while the host talks to
// it and stands paused while the host makes the page data.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/status_items.h"
#include "tools/photo_print/photo.h"
#include "tools/photo_print/print_run.h"

namespace {

using photoprint::DeskPrinter;
using photoprint::HostClient;

constexpr vcpu::Nanos kSample = vcpu::kMilli;
constexpr vcpu::Nanos kIdle = 120 * vcpu::kSecond;
constexpr vcpu::Nanos kLimit = 900 * vcpu::kSecond;

const char* PhaseName(uint32_t code) {
  switch (code) {
    case 0x00: return "ready";
    case 0x11: return "error shown";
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
    case 0x6B: return "slitting feed-out, eject";
    case 0x6C: return "page end: ribbon panel, paper re-alignment";
    default: return "";
  }
}

// The printer status code at every change, with the printer's time.
class StatusLog {
 public:
  explicit StatusLog(vcpu::Cpu& cpu) : cpu_(cpu) {}
  ~StatusLog() { cpu_.Cancel(event_); }
  void Start() { Sample(); }
  std::vector<std::pair<vcpu::Nanos, uint32_t>> Changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }

 private:
  void Sample() {
    const uint32_t code = GetStatusItem(kStatusItemPrinterStatus);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (changes_.empty() || changes_.back().second != code) changes_.emplace_back(cpu_.Now(), code);
    }
    event_ = cpu_.ScheduleIn(
        kSample, [this] { Sample(); }, true);
  }
  vcpu::Cpu& cpu_;
  vcpu::EventId event_;
  std::mutex mutex_;
  std::vector<std::pair<vcpu::Nanos, uint32_t>> changes_;
};

double Seconds(vcpu::Nanos time) { return static_cast<double>(time) / vcpu::kSecond; }

// The change where the printer, busy from a change at or after `from` on,
// reads ready again (the end: none).
size_t BackToReady(const std::vector<std::pair<vcpu::Nanos, uint32_t>>& changes, vcpu::Nanos from, size_t* busy) {
  size_t i = 0;
  while (i < changes.size() && (changes[i].first < from || changes[i].second == 0x00)) ++i;
  *busy = i;
  while (i < changes.size() && changes[i].second != 0x00) ++i;
  return i;
}

// The phases from the first busy status at or after `from` until the
// printer reads ready again, the first beside `since`; the time it got
// there (0: it did not).
vcpu::Nanos Report(const char* what, const std::vector<std::pair<vcpu::Nanos, uint32_t>>& changes, vcpu::Nanos from,
                   vcpu::Nanos since, const char* since_what) {
  size_t i = 0;
  const size_t end = BackToReady(changes, from, &i);
  if (end == changes.size()) {
    std::printf("%s: the printer did not come back to ready\n", what);
    return 0;
  }
  std::printf("%s: %.1f s from status 0x%02X to ready\n", what, Seconds(changes[end].first - changes[i].first),
              changes[i].second);
  std::printf("  (%.2f s after %s)\n", Seconds(changes[i].first) - Seconds(since), since_what);
  for (size_t k = i; k < end; ++k) {
    std::printf("  0x%02X %7.2f s  %s\n", changes[k].second, Seconds(changes[k + 1].first - changes[k].first),
                PhaseName(changes[k].second));
  }
  return changes[end].first;
}

// Runs the printer until `done` holds or it halted, then pauses it.
template <class Done>
void RunUntil(DeskPrinter& printer, Done done) {
  printer.Run();
  while (!done() && !printer.Halted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  printer.Pause();
}

// A page of `lines` sent as an application sends it; false when the host
// could not.
bool Print(DeskPrinter& printer, HostClient& host, uint32_t lines, std::string* error) {
  const photoprint::RgbImage page = photoprint::MakePhoto(photoprint::kPageWidth, lines);
  printer.printer().SetSpeed(1);
  printer.Run();
  const bool started = host.StartPage(uint16_t(lines), error);
  printer.Pause();
  if (!started || !host.MakePageData(page, error)) return false;
  printer.Run();
  const bool sent = host.SendPageData(error);
  printer.Pause();
  printer.printer().SetSpeed(0);
  return sent;
}

}  // namespace

int main() {
  // The host libraries load beside the SDK's other modules.
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
  try {
    DeskPrinter printer;
    // The board boots at its first run, which clears the events it had.
    printer.printer().RunFor(0);
    StatusLog log(printer.printer().board().cpu());
    log.Start();
    HostClient host;
    std::string error;
    std::printf("A new %d printer, its own time by status code:\n", PRINTER_MODEL);
    if (!photoprint::StartUp(printer, host, &error)) {
      std::printf("no start-up: %s\n", error.c_str());
      return 1;
    }
    printer.Pause();
    vcpu::Nanos ready = Report("first start-up", log.Changes(), 0, 0, "switching on");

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
      if (!Print(printer, host, page.lines, &error)) {
        std::printf("%s: %s\n", page.what, error.c_str());
        return 1;
      }
      const vcpu::Nanos sent = printer.VirtualNow();
      std::printf("%s: page data sent %.1f s after ready\n", page.what, Seconds(sent - ready));
      size_t busy = 0;
      RunUntil(printer, [&] {
        const auto changes = log.Changes();
        return BackToReady(changes, asked, &busy) < changes.size() || printer.VirtualNow() > sent + kLimit;
      });
      ready = Report(page.what, log.Changes(), asked, sent, "its page data was sent");
    }
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  return 0;
}

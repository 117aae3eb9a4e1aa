// The memory of the printer programs over a long run of pages, and of an SDK
// client that only polls status (not run by ctest).
//
//   build/tests/printer_memory_benchmark [PAGES]
//
// For each model a new printer program (fwmain5360, fwmain5310) on a bus of
// its own prints PAGES 6x4 pages (default 50) one after the other through
// the SDK's exports, as an application prints them; its resident memory is
// read after pages 1, 10 and the last. Then a client of four threads polls
// the printer's status through the SDK every 20 ms for five seconds and tells
// its own resident memory.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "tests/integration/model_programs.h"
#include "tests/support/child_program.h"
#include "tests/support/poll_until.h"

namespace {

using hosttest::PollUntil;

constexpr uint16_t kWidth = 1844;
constexpr uint16_t kLines = 1240;  // a 6x4
constexpr int kPollers = 4;
constexpr auto kPollPeriod = std::chrono::milliseconds(20);
constexpr auto kPollTime = std::chrono::seconds(5);

// Resident memory of a process in MiB, from its status file; -1 when gone.
double ResidentMiB(pid_t pid, const char* field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, std::strlen(field), field) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  }
  return -1;
}

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// A printer program on its state directory in `dir`, its console in the
// folder.
std::unique_ptr<testsupport::ChildProgram> StartPrinter(const std::string& program, const std::string& dir) {
  testsupport::ChildOptions options;
  options.log = dir + "/console";
  return std::make_unique<testsupport::ChildProgram>(std::vector<std::string>{program, "--state", dir + "/state"},
                                                     options);
}

// Asks a printer program to end (it saves its state) and waits for it.
void Stop(testsupport::ChildProgram& printer) {
  printer.Signal(SIGTERM);
  printer.Wait();
}

SdkResultCode StatusCode() {
  SdkResultCode rc = 0xFFFF;
  pxrusb_status(&rc);
  return rc;
}

// A page that differs from line to line and across.
std::vector<uint8_t> MakeImage() {
  std::vector<uint8_t> rgb(size_t{kWidth} * kLines * 3);
  uint8_t* p = rgb.data();
  for (uint32_t y = 0; y < kLines; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      *p++ = uint8_t(x + y);
      *p++ = uint8_t(3 * x + 7 * y);
      *p++ = uint8_t(x ^ (y >> 2));
    }
  }
  return rgb;
}

// A 6x4 through the exports, until the printer has finished it and reads
// ready again; what went wrong into `error`.
bool PrintPage(const std::vector<uint8_t>& image, std::string* error) {
  SdkResultCode rc = 0xFFFF;
  uint8_t size[10] = {0, uint8_t(kWidth), kWidth >> 8, uint8_t(kLines), kLines >> 8};
  DWORD length = sizeof size;
  WORD printId = 0;
  if (!PollUntil([&] { return pxrusb_setPrinterInfo(kPINFTAG_MEDIA, size, &length, &rc) == 1; },
                 std::chrono::seconds(120)) ||
      pxrusb_imageformat(3, 3, 8, kWidth, kLines, 0, 0, &rc) != 1 ||
      !PollUntil([&] { return pxrusb_startpage(&printId, &rc) == 1 || rc != SDK_RC_BUSY; },
                 std::chrono::seconds(300)) ||
      rc != SDK_RC_OK) {
    *error = "the page did not start: " + std::to_string(rc);
    return false;
  }
  std::vector<uint8_t> data = image;
  length = DWORD(data.size());
  if (pxrusb_write(data.data(), &length, &rc) != 1 || pxrusb_endpage(&rc) != 1) {
    *error = "the page did not go out: " + std::to_string(rc);
    return false;
  }
  uint16_t state = 0;
  const bool finished = PollUntil(
      [&] {
        uint16_t record[4] = {};
        if (pxrusb_getPrintIDStatus(printId, reinterpret_cast<BYTE*>(record), &rc) == 1) state = record[3];
        return state == SDK_RC_PRINT_FINISHED;
      },
      std::chrono::seconds(600));
  if (!finished || !PollUntil([] { return StatusCode() == SDK_RC_OK; }, std::chrono::seconds(300))) {
    *error =
        "the page did not finish: print-ID state " + std::to_string(state) + ", status " + std::to_string(StatusCode());
    return false;
  }
  return true;
}

bool OpenSdk() {
  SdkResultCode rc = 0xFFFF;
  return PollUntil([&] { return pxrusb_open(&rc) == 1; }, std::chrono::seconds(300)) &&
         PollUntil([] { return StatusCode() == SDK_RC_OK; }, std::chrono::seconds(300));
}

// The printer program of `model` in `dir` prints `pages` pages; its resident
// memory after pages 1, 10 and the last goes to standard output.
bool RunPages(const std::string& program, const std::string& dir, int pages) {
  const std::unique_ptr<testsupport::ChildProgram> printer = StartPrinter(program, dir);
  if (!OpenSdk()) {
    std::printf("%s: did not get ready (console in %s/console.out)\n", program.c_str(), dir.c_str());
    Stop(*printer);
    return false;
  }
  const std::string name = std::filesystem::path(program).filename().string();
  std::printf("%-10s ready:     %7.1f MiB\n", name.c_str(), ResidentMiB(printer->pid()));
  std::fflush(stdout);
  const std::vector<uint8_t> image = MakeImage();
  bool printed = true;
  for (int page = 1; page <= pages && printed; ++page) {
    std::string error;
    printed = PrintPage(image, &error);
    if (!printed) std::printf("%s: page %d: %s\n", name.c_str(), page, error.c_str());
    if (printed && (page == 1 || page == 10 || page == pages)) {
      std::printf("%-10s page %3d:  %7.1f MiB\n", name.c_str(), page, ResidentMiB(printer->pid()));
      std::fflush(stdout);
    }
  }
  pxrusb_close();
  Stop(*printer);
  return printed;
}

// The status client: four threads poll the printer's status every 20 ms for
// five seconds; then its resident memory (now and at its peak).
int PollStatus() {
  if (pxrusb_MakeThread(kPollers) != 1) return 1;
  std::atomic<int> failed{0};
  std::vector<std::thread> pollers;
  for (int i = 0; i < kPollers; ++i) {
    pollers.emplace_back([&] {
      SdkResultCode rc = 0xFFFF;
      if (pxrusb_open(&rc) != 1) {
        ++failed;
        return;
      }
      for (const auto end = hosttest::Clock::now() + kPollTime; hosttest::Clock::now() < end;) {
        pxrusb_status(&rc);
        std::this_thread::sleep_for(kPollPeriod);
      }
    });
  }
  for (std::thread& poller : pollers) poller.join();
  std::printf("%.1f %.1f\n", ResidentMiB(::getpid()), ResidentMiB(::getpid(), "VmHWM:"));
  std::fflush(stdout);
  std::_Exit(failed == 0 ? 0 : 1);
}

bool MeasureStatusClient(const std::string& program, const std::string& dir) {
  const std::unique_ptr<testsupport::ChildProgram> printer = StartPrinter(program, dir);
  const bool ready = OpenSdk();
  pxrusb_close();
  bool measured = false;
  if (ready) {
    testsupport::ChildOptions options;
    options.log = dir + "/status-client";
    testsupport::ChildProgram client({Self(), "--poll-status"}, options);
    const int exit = client.Wait();
    double rss = 0, peak = 0;
    std::istringstream out(client.Out());
    measured = exit == 0 && (out >> rss >> peak);
    if (measured) {
      std::printf("status client (%d threads polling every %lld ms): %7.1f MiB, at its peak %7.1f MiB\n", kPollers,
                  static_cast<long long>(kPollPeriod.count()), rss, peak);
    } else {
      std::printf("status client: failed\n");
    }
  }
  Stop(*printer);
  return measured;
}

}  // namespace

int main(int argc, char** argv) {
  // The host libraries load beside the SDK's other modules.
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
  if (argc == 2 && std::string(argv[1]) == "--poll-status") return PollStatus();
  const int pages = argc > 1 ? std::atoi(argv[1]) : 50;
  if (pages < 1) {
    std::fprintf(stderr, "usage: %s [PAGES]\n", argv[0]);
    return 2;
  }
  const std::string scratch = hosttest::MakeScratchBus("printer-memory");
  if (scratch.empty()) return 1;
  bool ok = hosttest::RunEachModel(
      scratch, [pages](const std::string& program, const std::string& dir) { return RunPages(program, dir, pages); });
  const std::string dir = scratch + "/status";
  std::filesystem::create_directories(dir);
  ok = MeasureStatusClient(FWMAIN_5360, dir) && ok;
  std::filesystem::remove_all(scratch);
  return ok ? 0 : 1;
}

// Two applications on one printer, round after round (not run by ctest):
//
//   build/tests/shared_printer_run [ROUNDS]
//
// For each model a new printer program (fwmain5360, fwmain5310) on a bus of
// its own. A round: one application prints six 6x4 pages of two copies each
// while a thread of it polls their print-ID states every 3 ms; 0.3 s later a
// second application opens the same printer, polls print ID 1 from a thread
// and reads the media information (tag 0) in a loop for 12 s. Each ends as
// an application that shuts down does: it closes the SDK while its polling
// thread is still at work. Then a third application, alone on the printer,
// sends a raw Get Media Information and reads tags 0 and 80: a reply that
// answers another command is a printer one exchange behind. Such a round
// counts as failed, and the printer program is started again; the folder of
// the applications' outputs and the printers' consoles is then kept. ROUNDS
// is 50 by default. scripts/shared-printer-run.sh runs it on two cores
// beside a CPU load.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/model_programs.h"
#include "tests/support/child_program.h"
#include "tests/support/poll_until.h"

namespace {

using hosttest::Clock;
using hosttest::PollUntil;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint16_t kWidth = 1844;
constexpr uint16_t kLines = 1240;  // a 6x4
constexpr int kPages = 6;
constexpr auto kPollPeriod = milliseconds(3);
constexpr auto kSecondStartsAfter = milliseconds(300);
constexpr auto kMediaReadTime = seconds(12);
constexpr int kInStep = 0;
constexpr int kBehind = 3;

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Opens the SDK and selects the first printer it lists, as an application
// that waits for its printer does; the device index, or PXRUSB_NO_PRINTER.
BYTE OpenPrinter(Clock::duration limit) {
  SdkResultCode rc = 0xFFFF;
  BYTE list[PXRUSB_MAX_PRINTERS];
  pxrusb_MakeThread(2);
  if (!PollUntil([&] { return pxrusb_open(&rc) == 1 && pxrusb_listupPrinter(list) >= 1; }, limit)) {
    return PXRUSB_NO_PRINTER;
  }
  return pxrusb_selectPrinter(list[0], &rc);
}

// A thread of the application that asks for the print-ID states of the
// pages `ids` holds every 3 ms, until the application ends.
void PollPrintIds(BYTE device, const std::vector<WORD>* ids, std::mutex* idsLock) {
  SdkResultCode rc = 0xFFFF;
  pxrusb_selectPrinter(device, &rc);
  for (;;) {
    std::vector<WORD> now;
    {
      std::lock_guard<std::mutex> lock(*idsLock);
      now = *ids;
    }
    for (WORD id : now) {
      BYTE record[8];
      pxrusb_getPrintIDStatus(id, record, &rc);
    }
    std::this_thread::sleep_for(kPollPeriod);
  }
}

// Closes the SDK while the polling thread may be in an exchange, and ends.
[[noreturn]] void ShutDown(int status) {
  std::fflush(stdout);
  pxrusb_close();
  std::_Exit(status);
}

bool SendPage(const std::vector<uint8_t>& image, WORD* printId) {
  SdkResultCode rc = 0xFFFF;
  uint8_t size[10] = {0, uint8_t(kWidth), kWidth >> 8, uint8_t(kLines), kLines >> 8};
  DWORD length = sizeof size;
  if (pxrusb_setPrinterInfo(kPINFTAG_MEDIA, size, &length, &rc) != 1 ||
      pxrusb_imageformat(3, 3, 8, kWidth, kLines, 0, 0, &rc) != 1 || pxrusb_copies(2, &rc) != 1) {
    std::printf("page settings refused: %u\n", rc);
    return false;
  }
  // A busy printer (both page buffers taken) or one locked by the other
  // application's exchange takes the page a little later.
  if (!PollUntil(
          [&] { return pxrusb_startpage(printId, &rc) == 1 || (rc != SDK_RC_BUSY && rc != SDK_RC_PRINTER_LOCKED); },
          seconds(600)) ||
      rc != SDK_RC_OK) {
    std::printf("start-page failed: %u\n", rc);
    return false;
  }
  std::vector<uint8_t> data = image;
  length = DWORD(data.size());
  if (pxrusb_write(data.data(), &length, &rc) != 1 || pxrusb_endpage(&rc) != 1) {
    std::printf("the page did not go out: %u\n", rc);
    return false;
  }
  return true;
}

// The first application: six 6x4s of two copies, until the printer has
// finished them.
int PrintPages() {
  const BYTE device = OpenPrinter(seconds(60));
  if (device == PXRUSB_NO_PRINTER) {
    std::printf("no printer\n");
    return 1;
  }
  std::vector<WORD> ids;
  std::mutex idsLock;
  std::thread(PollPrintIds, device, &ids, &idsLock).detach();
  std::vector<uint8_t> image(size_t{kWidth} * kLines * 3);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 5531);
  int sent = 0;
  for (int page = 0; page < kPages; ++page) {
    WORD printId = 0;
    if (!SendPage(image, &printId)) break;
    std::lock_guard<std::mutex> lock(idsLock);
    ids.push_back(printId);
    ++sent;
  }
  const bool finished = PollUntil(
      [&] {
        for (WORD id : ids) {
          uint16_t record[4] = {};
          SdkResultCode rc = 0xFFFF;
          if (pxrusb_getPrintIDStatus(id, reinterpret_cast<BYTE*>(record), &rc) != 1 ||
              record[3] != SDK_RC_PRINT_FINISHED) {
            return false;
          }
        }
        return true;
      },
      seconds(900));
  std::printf("pages sent %d, %s\n", sent, finished ? "all finished" : "not all finished");
  ShutDown(sent == kPages && finished ? 0 : 1);
}

// The second application: print ID 1 polled from a thread, the media
// information read in a loop for 12 s.
int ReadMedia() {
  const BYTE device = OpenPrinter(milliseconds(0));
  std::vector<WORD> ids = {WORD(device << 8 | 1)};
  std::mutex idsLock;
  if (device != PXRUSB_NO_PRINTER) std::thread(PollPrintIds, device, &ids, &idsLock).detach();
  int read = 0, failed = 0;
  for (const auto end = Clock::now() + kMediaReadTime; Clock::now() < end;) {
    BYTE media[sizeof(SMediaInfoReply)];
    DWORD length = sizeof media;
    if (pxrusb_getPrinterInfo(kPINFTAG_MEDIA, media, &length) == 1 && length == sizeof media) {
      ++read;
    } else {
      ++failed;
    }
  }
  std::printf("%s, media reads %d, failed %d\n", device == PXRUSB_NO_PRINTER ? "no printer" : "printer opened", read,
              failed);
  ShutDown(0);
}

// The third application, alone: whether each reply answers its own command.
int CheckInStep() {
  const auto start = Clock::now();
  if (OpenPrinter(seconds(60)) == PXRUSB_NO_PRINTER) {
    std::printf("no printer\n");
    return 1;
  }
  const uint8_t request[4] = {uint8_t(kCmdGetMediaInfo), uint8_t(kCmdGetMediaInfo >> 8), 0, 0};
  uint8_t reply[512];
  DWORD replyLength = 0;
  SdkResultCode rc = 0xFFFF;
  pxrusb_SendCommand(request, sizeof request, reply, &replyLength, &rc);
  uint8_t record[256];
  DWORD media = sizeof record;
  pxrusb_getPrinterInfo(kPINFTAG_MEDIA, record, &media);
  DWORD counters = sizeof record;
  pxrusb_getPrinterInfo(kPINFTAG_BLOCK44, record, &counters);
  pxrusb_close();
  const bool inStep = replyLength == sizeof(SHostReplyHeader) + sizeof(SMediaInfoReply) &&
                      media == sizeof(SMediaInfoReply) && counters == sizeof(SPrintCounterReply);
  // A printer that waits out a reply the last application left unread
  // takes the first command of this one 10 s later.
  const double opened = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("opened in %.1f s, Get Media Information reply %u bytes, tag 0 %u bytes, tag 80 %u bytes: %s\n", opened,
              replyLength, media, counters, inStep ? "in step" : "behind");
  return inStep ? kInStep : kBehind;
}

std::unique_ptr<testsupport::ChildProgram> Start(const std::vector<std::string>& words, const std::string& log) {
  testsupport::ChildOptions options;
  options.log = log;
  return std::make_unique<testsupport::ChildProgram>(words, options);
}

std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t newline = text.rfind('\n', end);
  const size_t start = newline == std::string::npos ? 0 : newline + 1;
  return text.substr(start, end + 1 - start);
}

class PrinterProgram {
 public:
  PrinterProgram(std::string program, std::string dir) : program_(std::move(program)), dir_(std::move(dir)) {}
  ~PrinterProgram() { Stop(); }
  bool Start() {
    ++starts_;
    run_ = ::Start({program_, "--state", dir_ + "/state", "--quiet"}, dir_ + "/console-" + std::to_string(starts_));
    return run_->AwaitLine(std::filesystem::path(program_).filename().string() + ": ready at", std::chrono::minutes(5));
  }
  void Stop() {
    if (!run_) return;
    run_->Signal(SIGTERM);
    run_->Wait();
    run_.reset();
  }

 private:
  std::string program_;
  std::string dir_;
  int starts_ = 0;
  std::unique_ptr<testsupport::ChildProgram> run_;
};

// ROUNDS rounds on one model; false when a round found the printer behind or
// the printer program did not get ready.
bool RunRounds(const std::string& program, const std::string& dir, int rounds) {
  const std::string name = std::filesystem::path(program).filename().string();
  PrinterProgram printer(program, dir);
  if (!printer.Start()) {
    std::printf("%s: did not get ready\n", name.c_str());
    return false;
  }
  int behind = 0, unfinished = 0;
  for (int round = 1; round <= rounds; ++round) {
    const std::string log = dir + "/round-" + std::to_string(round);
    auto first = Start({Self(), "--print"}, log + "-print");
    std::this_thread::sleep_for(kSecondStartsAfter);
    auto second = Start({Self(), "--read-media"}, log + "-media");
    const int printed = first->Wait(std::chrono::minutes(20));
    second->Wait(std::chrono::minutes(1));
    auto third = Start({Self(), "--check"}, log + "-check");
    const int check = third->Wait(std::chrono::minutes(2));
    if (printed != 0) ++unfinished;
    std::printf("%s round %2d: printing: %s; second: %s; check: %s\n", name.c_str(), round,
                LastLine(first->Out()).c_str(), LastLine(second->Out()).c_str(), LastLine(third->Out()).c_str());
    std::fflush(stdout);
    if (check != kInStep) {
      ++behind;
      printer.Stop();
      if (!printer.Start()) {
        std::printf("%s: did not get ready again\n", name.c_str());
        return false;
      }
    }
  }
  std::printf("%s: %d rounds, %d found the printer behind, %d with pages unfinished\n", name.c_str(), rounds, behind,
              unfinished);
  return behind == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The host libraries load beside the SDK's other modules.
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "--print") return PrintPages();
  if (mode == "--read-media") return ReadMedia();
  if (mode == "--check") return CheckInStep();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string scratch = hosttest::MakeScratchBus("shared-printer");
  if (scratch.empty()) return 1;
  const bool ok = hosttest::RunEachModel(scratch, [rounds](const std::string& program, const std::string& dir) {
    return RunRounds(program, dir, rounds);
  });
  // The applications' outputs and the printers' consoles are kept where a
  // round failed.
  if (ok) {
    std::filesystem::remove_all(scratch);
  } else {
    std::printf("logs in %s\n", scratch.c_str());
  }
  return ok ? 0 : 1;
}

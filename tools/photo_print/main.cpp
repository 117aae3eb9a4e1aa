// photo_print: makes a new simulated printer of its build's model in this
// process, prints one photo on it through the host libraries, writes what
// its head printed as a PNG and tells in one line what the print took.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "firmware/base/model.h"
#include "tools/photo_print/head_picture.h"
#include "tools/photo_print/interruption.h"
#include "tools/photo_print/load_average.h"
#include "tools/photo_print/photo.h"
#include "tools/photo_print/print_run.h"

namespace {

using namespace photoprint;

constexpr const char* kProgram = PHOTO_PRINT_NAME;

struct Options {
  std::string photo;  // empty: the drawn photo
  std::string out = "printed.png";
  bool sized = false;  // --size given
  uint32_t width = kPageWidth;
  uint32_t height = kSixByFourLines;
};

void PrintUsage(const char* program) {
  std::printf(
      "usage: %s [--photo FILE.png | --size WIDTHxHEIGHT] [--out FILE.png]\n"
      "  --photo FILE.png  the photo to print (scaled down to fit a 6x8 page when larger)\n"
      "  --size WxH        the size of the photo the program draws (default %ux%u, at most %ux%u)\n"
      "  --out FILE.png    where to write what the head printed (default printed.png)\n"
      "SIGINT or SIGTERM stops the printer, removes its folder and ends the program without a PNG.\n",
      program, kPageWidth, kSixByFourLines, kPageWidth, kSixByEightLines);
}

// Empty, or why the PNG cannot be written there: checked before the print,
// which it would otherwise follow.
std::string CheckOut(const std::string& out) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::path(out).has_parent_path() ? fs::path(out).parent_path() : fs::path(".");
  const std::string quoted = "--out '" + out + "'";
  if (fs::is_directory(out, error)) return quoted + " is a folder";
  const std::string kind = NonRegularKind(out);
  if (!kind.empty()) return quoted + " is not a regular file but " + kind;
  if (!fs::is_directory(folder, error)) return quoted + ": the folder '" + folder.string() + "' does not exist";
  if (::access(folder.c_str(), W_OK) != 0) {
    return quoted + ": the folder '" + folder.string() + "' cannot be written: " + std::strerror(errno);
  }
  return std::string();
}

// Empty, or what is wrong with the command line.
std::string Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option != "--photo" && option != "--size" && option != "--out") {
      return option.compare(0, 1, "-") == 0 ? "unknown option '" + option + "'" : "unexpected word '" + option + "'";
    }
    if (i + 1 >= argc) return "option " + option + " needs a value";
    const std::string value = argv[++i];
    if (option == "--photo") {
      options->photo = value;
    } else if (option == "--out") {
      options->out = value;
    } else {
      unsigned width = 0, height = 0;
      char end = 0;
      if (std::sscanf(value.c_str(), "%ux%u%c", &width, &height, &end) != 2 || width < 1 || height < 1 ||
          width > kPageWidth || height > kSixByEightLines) {
        return "--size '" + value + "' is not a size from 1x1 to " + std::to_string(kPageWidth) + "x" +
               std::to_string(kSixByEightLines);
      }
      options->sized = true;
      options->width = width;
      options->height = height;
    }
  }
  if (options->sized && !options->photo.empty()) {
    return "--photo and --size exclude each other: a photo of your own prints at its own size";
  }
  return CheckOut(options->out);
}

double Seconds(vcpu::Nanos time) { return static_cast<double>(time) / static_cast<double>(vcpu::kSecond); }

int Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return 1;
}

// What a print on a new printer gave: the picture of what the head
// printed, or why there is none.
struct Printed {
  RgbImage picture;
  PrintReport report;
  std::string failure;
};

// Makes a new printer, prints the page on it and takes what the head
// printed at (x, y) of the page; the printer is stopped and its folder gone
// when it returns.
Printed PrintOnNewPrinter(const RgbImage& page, const RgbImage& photo, uint32_t x, uint32_t y) {
  Printed printed;
  DeskPrinter printer;
  HostClient host;
  vcpu::Nanos ready = 0;
  std::string error;
  if (!StartUp(printer, host, &error, &ready)) {
    printed.failure = "the printer did not start up: " + error;
    return printed;
  }
  std::printf("%s: ready after %.1f s of printer time; printing a %u x %u photo on a %s page\n", kProgram,
              Seconds(ready), photo.width, photo.height, page.height == kSixByFourLines ? "6x4" : "6x8");
  std::fflush(stdout);
  if (!PrintPage(printer, host, page, &printed.report, &error)) {
    printed.failure = "the print failed: " + error;
    return printed;
  }
  printed.picture = HeadPicture(printer.printer().board().head_fpga().BurntLines(), host.PageToneTables(), x, y,
                                photo.width, photo.height);
  return printed;
}

int Run(const Options& options) {
  std::string error;
  RgbImage photo = options.photo.empty() ? MakePhoto(options.width, options.height) : ReadPng(options.photo, &error);
  if (photo.width == 0) return Fail(error);
  photo = FitToPage(photo);
  // The photo in the middle of a white page.
  RgbImage page(kPageWidth, PageLines(photo.height));
  const uint32_t x = (page.width - photo.width) / 2;
  const uint32_t y = (page.height - photo.height) / 2;
  for (uint32_t row = 0; row < photo.height; ++row) {
    std::copy_n(photo.Pixel(0, row), size_t{photo.width} * 3, page.Pixel(x, y + row));
  }

  // From here on a signal stops the printer where it stands and removes it.
  CatchInterruptions();
  std::printf("%s: a new %d printer leaves the factory\n", kProgram, PRINTER_MODEL);
  std::fflush(stdout);
  const Printed printed = PrintOnNewPrinter(page, photo, x, y);
  if (const int signal = Interruption()) {
    std::fprintf(stderr, "%s: interrupted by %s: the printer was stopped and its folder removed; no PNG written\n",
                 kProgram, signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + signal;
  }
  if (!printed.failure.empty()) return Fail(printed.failure);
  if (!WritePng(options.out, printed.picture, &error)) return Fail(error);
  const PrintReport& report = printed.report;
  std::printf(
      "%s: printed in %.1f s of printer time from the print's start to ready, %.2f s of wall time (%.0fx at a "
      "load average of %.2f); ribbon panels used: %u; cuts: %u; what the head printed: %s\n",
      kProgram, Seconds(report.printer_time), report.wall_seconds, Seconds(report.printer_time) / report.wall_seconds,
      LoadAverage(), report.panels, report.cuts, std::filesystem::absolute(options.out).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      PrintUsage(argv[0]);
      return 0;
    }
  }
  Options options;
  const std::string wrong = Parse(argc, argv, &options);
  if (!wrong.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, wrong.c_str(), argv[0]);
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

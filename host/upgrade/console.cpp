/*
 * Writes progress to standard output and errors to standard error, flushing after each message so
 * that it shows at once even when output is buffered. The error functions flush standard output
 * first, which keeps both streams in order on a shared console.
 */
#include "host/upgrade/console.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace upgrade {
namespace {

constexpr DWORD kPollMs = 500;

void Write(FILE* stream, const char* format, va_list args) {
  std::vfprintf(stream, format, args);
  std::fflush(stream);
}

}  // namespace

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(stdout, format, args);
  va_end(args);
}

void PrintError(const char* format, ...) {
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  Write(stderr, format, args);
  va_end(args);
}

void LogError(const char* function, const char* format, ...) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s(): ", function);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ClearConsole() {
#ifdef _WIN32
  if (_isatty(_fileno(stdout))) std::system("CLS");
#else
  if (isatty(fileno(stdout))) Print("\x1b[2J\x1b[H");
#endif
}

void CountDown(const char* text, int waitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    Sleep(kPollMs);
    // The unsigned difference stays right when the tick count wraps to 0 between the two readings.
    const int elapsed = static_cast<int>(GetTickCount() - start);
    // Whole seconds, rounded down: with waitMs 3000, the first pass at about 500 ms shows 2.
    const int secondsLeft = (waitMs - elapsed) / 1000;
    if (secondsLeft <= 0 || elapsed >= waitMs) break;
    Print("%s", text);
    // The carriage return makes the next pass overwrite this line.
    Print("Remaining %d sec.  \r", secondsLeft);
  }
}

}  // namespace upgrade

// Tick count, local time, version.
#include <sys/time.h>
#include <time.h>

#include <cstdio>

#include "platform/win32/src/internal.h"

using namespace w32;

extern "C" {

// Supplies the tick count, the local time and a fixed Windows version; the tick count keeps the
// low 32 bits of a millisecond clock, so it wraps after about 49.7 days.
DWORD WINAPI GetTickCount(void) { return DWORD(MonotonicMs()); }

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &t);
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  st->wYear = WORD(t.tm_year + 1900);
  st->wMonth = WORD(t.tm_mon + 1);
  st->wDayOfWeek = WORD(t.tm_wday);
  st->wDay = WORD(t.tm_mday);
  st->wHour = WORD(t.tm_hour);
  st->wMinute = WORD(t.tm_min);
  st->wSecond = WORD(t.tm_sec);
  st->wMilliseconds = WORD(ts.tv_nsec / 1000000);
}

// The stand-in reports Windows 7 SP1 (NT 6.1.7601): a host of the NT family.
DWORD WINAPI GetVersion(void) { return (7601u << 16) | (1u << 8) | 6u; }

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  // The caller must fill in the size field first; larger structures are accepted too.
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "Service Pack 1");
  return TRUE;
}

}  // extern "C"

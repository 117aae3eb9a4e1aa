// Helper process for the named-mutex tests.
//   win32_mutex_helper NAME hold MS   take the mutex, print "acquired CODE", hold MS, release, exit 0
//   win32_mutex_helper NAME die MS    take the mutex, print "acquired CODE", wait MS, exit without release
//   win32_mutex_helper NAME try MS    wait at most MS, print "result CODE", release when taken
//   win32_mutex_helper NAME exists    print "exists 1" when the name is open in another process
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* name = argv[1];
  const char* mode = argv[2];
  DWORD ms = argc > 3 ? DWORD(std::strtoul(argv[3], nullptr, 10)) : 0;
  if (std::strcmp(mode, "exists") == 0) {
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
    std::printf("exists %d\n", h ? 1 : 0);
    return 0;
  }
  HANDLE m = CreateMutexA(nullptr, FALSE, name);
  if (!m) return 3;
  if (std::strcmp(mode, "try") == 0) {
    DWORD r = WaitForSingleObject(m, ms);
    std::printf("result %u\n", unsigned(r));
    std::fflush(stdout);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(m);
    return 0;
  }
  DWORD r = WaitForSingleObject(m, INFINITE);
  std::printf("acquired %u\n", unsigned(r));
  std::fflush(stdout);
  Sleep(ms);
  if (std::strcmp(mode, "die") == 0) _exit(0);
  ReleaseMutex(m);
  CloseHandle(m);
  return 0;
}

// Helper process for the cross-process share-mode tests: another program that
// opens device and pipe files.
//   win32_pipe_helper ACCESS SHARE MODE PATH...
// opens every PATH with CreateFileA (ACCESS and SHARE as decimal numbers) and
// prints "errors E..." (0 for each file opened, else its error); then
//   try    closes them and exits 0;
//   hold   keeps them open until the process is killed;
//   close  closes them, prints "closed" and waits to be killed.
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const DWORD access = DWORD(std::strtoul(argv[1], nullptr, 10));
  const DWORD share = DWORD(std::strtoul(argv[2], nullptr, 10));
  const char* mode = argv[3];
  std::vector<HANDLE> opened;
  std::printf("errors");
  for (int i = 4; i < argc; ++i) {
    HANDLE h = CreateFileA(argv[i], access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    std::printf(" %u", h == INVALID_HANDLE_VALUE ? unsigned(GetLastError()) : 0u);
    if (h != INVALID_HANDLE_VALUE) opened.push_back(h);
  }
  std::printf("\n");
  std::fflush(stdout);
  if (std::strcmp(mode, "hold") != 0) {
    for (HANDLE h : opened) CloseHandle(h);
    if (std::strcmp(mode, "try") == 0) return 0;
    std::printf("closed\n");
    std::fflush(stdout);
  }
  for (;;) ::pause();
}

// Stand-in for the outside image-processing library in the SDK tests: it
// accepts every page and writes each buffer it is given to the printer's
// bulk OUT pipe unchanged.
#include <windows.h>

#define IP_EXPORT extern "C" __attribute__((visibility("default")))

IP_EXPORT INT WINAPI ip_imageProc(BYTE*, const BYTE*, WORD, WORD, const BYTE*, const BYTE*) { return 1; }

IP_EXPORT INT WINAPI ip_checkIpp(WORD, WORD, const BYTE*) { return 1; }

IP_EXPORT INT WINAPI ip_getMemorySize(DWORD* size, WORD width, WORD height, const BYTE*) {
  *size = DWORD(width) * height * 8;
  return 1;
}

IP_EXPORT INT WINAPI ip_writeImage(const BYTE*, const BYTE*, HANDLE, HANDLE writePipe, const BYTE* buffer,
                                   DWORD length, DWORD* written, INT) {
  return WriteFile(writePipe, buffer, length, written, nullptr) ? 1 : 0;
}

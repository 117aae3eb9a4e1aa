// What the tool reads from the MAIN and TABLE image files.
#pragma once

#include <windows.h>

namespace upgrade {

// Models as the tool numbers them.
enum PrinterModel { kModel5310 = 0, kModel5360 = 1, kModelUnknown = -1 };

constexpr DWORD kImageHeaderBytes = 64;

struct ImageHeaderRecord {
  BYTE header[kImageHeaderBytes];
  char programType[17];  // bytes 10 to 25, NUL-terminated
};

struct Version {
  BYTE major;
  BYTE minor;
};

// 0, or 1 to 4 for the first version character that is no hexadecimal
// digit, 5 when the file cannot be opened.
int ReadMainImageVersion(const char* path, Version* version);
// Bytes 26 and 28 as the printer reports them: 0, 1 or 2 when the file
// ends before the byte, 5 when it cannot be opened.
int ReadTableImageVersion(const char* path, Version* version);
// False, with an error line that names the file and what is wrong, unless
// `path` is a regular file with bytes in it: a FIFO would hold the run (and
// the printer's claim) until something writes to it.
bool CheckImageFile(const char* path);
// 0, or 1 to 5 as logged.
int MainAppHeaderRead(const char* path, ImageHeaderRecord* record);
enum ModelMatch { kModelMatches, kOtherModel, kHeaderUnreadable };
// kHeaderUnreadable once the reason has been logged.
ModelMatch ValidModelOfMainAppFile(const char* path, PrinterModel model);
// A printer version that reads erased or 00.00 is older than any file: the
// update that wrote it was cut off.
bool IsVersionOlder(Version printer, Version file);

}  // namespace upgrade

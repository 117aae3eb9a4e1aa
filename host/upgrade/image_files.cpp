/*
 * Reads versions and program types out of firmware image files and compares them with a printer's
 * model and version. The readers open the file themselves, close it on every return and report
 * failure as a small nonzero number. The header reader also logs the reason, and the model check
 * builds on it.
 */
#include "host/upgrade/image_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "host/upgrade/console.h"
#include "host/upgrade/file_kind.h"

namespace upgrade {
namespace {

// Directly behind the program type: 10 + 16 = 26.
constexpr long kVersionAt = 26;
constexpr int kProgramTypeAt = 10;
constexpr int kProgramTypeChars = 16;
constexpr int kNoFile = 5;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The end of the file (EOF) is in none of the ranges, so a file that is too short counts as a
// missing digit.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The two characters at the file's position as one hexadecimal number, or
// the result of the first one that is not a digit (`position`, the next).
int ReadHexPair(FILE* file, int position, BYTE* value) {
  // The characters '1' and 'A' give 1 * 16 + 10 = 26.
  const int high = HexValue(std::fgetc(file));
  if (high < 0) return position;
  const int low = HexValue(std::fgetc(file));
  if (low < 0) return position + 1;
  *value = static_cast<BYTE>(high * 16 + low);
  return 0;
}

bool IsErased(Version v) { return (v.major == 0 && v.minor == 0) || (v.major == 0xFF && v.minor == 0xFF); }

}  // namespace

int ReadMainImageVersion(const char* path, Version* version) {
  File file(std::fopen(path, "rb"));
  if (!file) return kNoFile;
  if (std::fseek(file.get(), kVersionAt, SEEK_SET) != 0) return 1;
  // Positions 1 and 2 belong to major, 3 and 4 to minor: "01G2" sets major to 1 and returns 3. So
  // major may already be changed when minor fails.
  if (const int r = ReadHexPair(file.get(), 1, &version->major)) return r;
  return ReadHexPair(file.get(), 3, &version->minor);
}

int ReadTableImageVersion(const char* path, Version* version) {
  File file(std::fopen(path, "rb"));
  if (!file) return kNoFile;
  BYTE bytes[3];
  if (std::fseek(file.get(), kVersionAt, SEEK_SET) != 0) return 1;
  // Covers bytes 26 to 28, of which 27 is not used. The version is written only when all three
  // were read, so with one or two bytes the result is 2 and it stays untouched.
  const size_t got = std::fread(bytes, 1, sizeof bytes, file.get());
  if (got < 1) return 1;
  if (got < 3) return 2;
  version->major = bytes[0];
  version->minor = bytes[2];
  return 0;
}

bool CheckImageFile(const char* path) {
  std::string wrong = RegularFileProblem(path);
  std::error_code error;
  // The size is asked only of a regular file. On failure file_size gives the largest value, not 0,
  // so an unknown size is not reported as empty.
  if (wrong.empty() && std::filesystem::file_size(path, error) == 0 && !error) wrong = "is empty";
  if (wrong.empty()) return true;
  LogError("CheckImageFile", "`%s` %s.", path, wrong.c_str());
  return false;
}

int MainAppHeaderRead(const char* path, ImageHeaderRecord* record) {
  static const char kFunction[] = "MainAppHeaderRead";
  if (record == nullptr) {
    LogError(kFunction, "Null pointer is passed.");
    return 1;
  }
  File file(std::fopen(path, "rb"));
  if (!file) {
    LogError(kFunction, "`%s` open failure.", path);
    return 2;
  }
  std::fseek(file.get(), 0, SEEK_END);
  const long size = std::ftell(file.get());
  std::fseek(file.get(), 0, SEEK_SET);
  if (size < static_cast<long>(kImageHeaderBytes)) {
    LogError(kFunction, "File size is not enough: `%s` holds %ld bytes, fewer than a %lu-byte header.", path, size,
             static_cast<unsigned long>(kImageHeaderBytes));
    return 3;
  }
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kImageHeaderBytes]);
  if (!buffer) {
    LogError(kFunction, "Out of memory.");
    return 4;
  }
  const size_t got = std::fread(buffer.get(), 1, kImageHeaderBytes, file.get());
  if (got < kImageHeaderBytes) {
    LogError(kFunction, "File read failure, %lu bytes read.", static_cast<unsigned long>(got));
    return 5;
  }
  // The record is written only once the whole header has been read; every failure above leaves it
  // unchanged.
  std::memcpy(record->header, buffer.get(), kImageHeaderBytes);
  std::memcpy(record->programType, record->header + kProgramTypeAt, kProgramTypeChars);
  // The 16 characters may fill the field without a terminator, and the comparison of the program
  // type needs one.
  record->programType[kProgramTypeChars] = '\0';
  return 0;
}

ModelMatch ValidModelOfMainAppFile(const char* path, PrinterModel model) {
  static const char kFunction[] = "ValidModelOfMainAppFile";
  std::unique_ptr<ImageHeaderRecord> h(new (std::nothrow) ImageHeaderRecord());
  if (!h) {
    LogError(kFunction, "`h` is NULL.");
    return kHeaderUnreadable;
  }
  if (const int r = MainAppHeaderRead(path, h.get())) {
    LogError(kFunction, "MainAppHeaderRead: %d", r);
    return kHeaderUnreadable;
  }
  // The whole string must match: the 12-character names need a NUL at header byte 22, so a longer
  // type is refused. A model that is neither of the two gives kOtherModel.
  const bool matches = (model == kModel5310 && std::strcmp(h->programType, "PXR-R7710-6A") == 0) ||
                       (model == kModel5360 && std::strcmp(h->programType, "PXR-R7710-6C") == 0);
  return matches ? kModelMatches : kOtherModel;
}

bool IsVersionOlder(Version printer, Version file) {
  if (IsErased(printer)) return true;
  // Minor counts only when the majors are equal: 1.5 is older than 1.6, but 2.0 is not older than
  // 1.9. Equal versions are not older.
  return printer.major < file.major || (printer.major == file.major && printer.minor < file.minor);
}

}  // namespace upgrade

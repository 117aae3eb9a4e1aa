/*
 * Loads parameter files: raw gamma tables, a kernel written as decimal text, or a whole file into
 * memory. The loaders return 1 for success, while Open and ReadExact beneath them return 0 for it.
 * Each loader sets SDK_RC_FILE before it opens the file, so early returns report it unless a more
 * specific code replaces it. For text, ReadByte feeds ReadSignedDecimal, which hands the collected
 * characters to ParseSignedDecimal.
 */
#include "host/sdk/file_reader.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "host/sdk/colour_tables.h"

namespace sdk {
namespace {

// A real 0xFF byte in a file also counts as its end.
constexpr uint8_t kEndOfFile = 0xFF;
constexpr size_t kNumberChars = 255;
constexpr uint16_t kGammaTableBytes = kLutEntries;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsNumberChar(uint8_t c) { return IsDigit(c) || c == '+' || c == '-'; }

}  // namespace

int FileReader::Open(const char* path) {
  Close();
  ended_ = false;
  // A stale error from an earlier call would otherwise fail the check after the open.
  SetLastError(ERROR_SUCCESS);
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Close treats only nullptr as not open, so INVALID_HANDLE_VALUE must not reach handle_.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return 1;
  handle_ = h;
  if (GetLastError() != ERROR_SUCCESS) {
    Close();
    return 1;
  }
  return 0;
}

// A short read is a failure; a count of 0 succeeds.
int FileReader::ReadExact(void* buffer, DWORD count) {
  DWORD read = 0;
  return ReadFile(handle_, buffer, count, &read, nullptr) && read == count ? 0 : 1;
}

DWORD FileReader::Size() const { return GetFileSize(handle_, nullptr); }

uint8_t FileReader::ReadByte() {
  uint8_t byte = kEndOfFile;
  if (!ended_ && ReadExact(&byte, 1) != 0) byte = kEndOfFile;
  ended_ = byte == kEndOfFile;
  return byte;
}

// From "a -12,7" the calls yield -12, then 7, then 0 with a return of 0.
int FileReader::ReadSignedDecimal(int32_t* value) {
  uint8_t c;
  do {
    c = ReadByte();
    if (c == kEndOfFile) {
      *value = 0;
      return 0;
    }
  } while (!IsNumberChar(c));
  char text[kNumberChars];
  size_t length = 0;
  text[length++] = char(c);
  // The byte that ends the number, the 256th character included, is dropped.
  for (c = ReadByte(); IsNumberChar(c) && length < kNumberChars; c = ReadByte()) text[length++] = char(c);
  *value = ParseSignedDecimal(text, length);
  return 1;
}

void FileReader::Close() {
  if (handle_ != nullptr) CloseHandle(handle_);
  ClearHandle();
}

int32_t ParseSignedDecimal(const char* text, size_t length) {
  size_t i = 0;
  bool negative = false;
  if (length > 0 && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // The negative limit is one larger, so INT32_MIN is reachable. Clamping at each digit keeps
  // value within 64 bits: "2147483650" gives 2147483647.
  const int64_t limit = negative ? -int64_t(INT32_MIN) : INT32_MAX;
  int64_t value = 0;
  for (; i < length && IsDigit(uint8_t(text[i])); ++i) value = std::min(limit, value * 10 + (text[i] - '0'));
  return int32_t(negative ? -value : value);
}

int GetGamma(const char* path, uint8_t* table1, uint8_t* table2, uint8_t* table3, SdkResultCode* rc) {
  *rc = SDK_RC_FILE;
  FileReader file;
  if (file.Open(path) != 0) return 0;
  for (uint8_t* table : {table1, table2, table3}) {
    // A file that is too short may leave earlier tables already overwritten.
    if (file.ReadExact(table, kGammaTableBytes) != 0) return 0;
  }
  *rc = SDK_RC_OK;
  return 1;
}

int ReadWholeFile(const char* path, std::unique_ptr<uint8_t[]>* bytes, DWORD* size, SdkResultCode* rc) {
  *size = 0;
  if (path == nullptr) {
    *rc = SDK_RC_BAD_ARGUMENT;
    return 0;
  }
  *rc = SDK_RC_FILE;
  FileReader file;
  if (file.Open(path) != 0) return 0;
  const DWORD length = file.Size();
  if (length == INVALID_FILE_SIZE) return 0;
  // An empty file still gets one byte, so null means only a failed allocation.
  bytes->reset(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
  if (!*bytes) {
    *rc = SDK_RC_NO_MEMORY;
    return 0;
  }
  if (file.ReadExact(bytes->get(), length) != 0) return 0;
  *size = length;
  *rc = SDK_RC_OK;
  return 1;
}

int GetMtf(const char* path, int32_t kernel[9], SdkResultCode* rc) {
  if (path == nullptr) {
    const MtfKernel identity;
    std::copy(identity.k, identity.k + kKernelCoefficients, kernel);
    *rc = SDK_RC_OK;
    return 1;
  }
  *rc = SDK_RC_FILE;
  FileReader file;
  if (file.Open(path) != 0) return 0;
  for (uint32_t i = 0; i < kKernelCoefficients; ++i) {
    // Fewer than nine numbers is a failure, with the earlier coefficients already replaced.
    if (!file.ReadSignedDecimal(&kernel[i])) return 0;
  }
  *rc = SDK_RC_OK;
  return 1;
}

}  // namespace sdk

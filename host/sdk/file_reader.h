// The host's small data files (gamma tables, MTF kernels, colour-adjustment
// records), read through the Win32 file calls. A reader holds one file for
// one operation and closes it on every way out.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/sdk/VB5310upgrade.h"

namespace sdk {

class FileReader {
 public:
  FileReader() = default;
  ~FileReader() { Close(); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // 0 when the file opened for reading (shared with other readers), else
  // non-zero.
  int Open(const char* path);
  // 0 when exactly count bytes were read into buffer, else 1.
  int ReadExact(void* buffer, DWORD count);
  // The open file's length in bytes.
  DWORD Size() const;
  // The next byte; 0xFF at the end of the file or on a read error. A 0xFF
  // byte ends the file: every later byte reads as 0xFF.
  uint8_t ReadByte();
  // 1 with the next number (a run of digits, "+" and "-" of at most 255
  // characters; anything else separates numbers); 0 with the value 0 when
  // the file ends before a number starts.
  int ReadSignedDecimal(int32_t* value);
  void Close();

 private:
  void ClearHandle() { handle_ = nullptr; }

  HANDLE handle_ = nullptr;
  bool ended_ = false;
};

// An optional sign, then digits up to the first other character; a sign
// alone gives 0. Values beyond the i32 range saturate.
int32_t ParseSignedDecimal(const char* text, size_t length);

// Three 256-byte tables from a gamma file: 1 and rc 0, else 0 and 1005 (the
// tables before the short one are filled).
int GetGamma(const char* path, uint8_t* table1, uint8_t* table2, uint8_t* table3, SdkResultCode* rc);
// The whole file: 1, else 0 and 1006 (no path), 1005 (it does not open or
// read) or 1000 (no memory for it).
int ReadWholeFile(const char* path, std::unique_ptr<uint8_t[]>* bytes, DWORD* size, SdkResultCode* rc);
// Nine kernel coefficients from an MTF text file, or the identity for a NULL
// path: 1 and rc 0, else 0 and 1005 (what was read is in the kernel).
int GetMtf(const char* path, int32_t kernel[9], SdkResultCode* rc);

}  // namespace sdk

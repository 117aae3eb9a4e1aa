// Private to the Win32 stand-in: USB device paths and handles on the virtual cable.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/src/internal.h"

namespace w32 {

enum class CablePathKind { kNotCable, kCable, kInvalid };

struct CablePath {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string instance;
  int pipe = -1;  // -1: the device itself
};

// \\?\usb#vid_vvvv&pid_pppp#<instance>#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}[\if000pipeNNN]
CablePathKind ParseCablePath(const char* name, CablePath* out);
std::string MakeDevicePath(uint16_t vendorId, uint16_t productId, const std::string& instance);

// A pipe file that an open handle of any process on the bus does not share,
// or that uses what such a handle does not share, fails with
// ERROR_SHARING_VIOLATION.
HANDLE OpenCable(const CablePath& path, DWORD access, DWORD shareMode, DWORD flags);
BOOL CableRead(const std::shared_ptr<Object>& o, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED ov);
BOOL CableWrite(const std::shared_ptr<Object>& o, LPCVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov);
BOOL CableIoControl(const std::shared_ptr<Object>& o, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD returned, LPOVERLAPPED ov);

}  // namespace w32

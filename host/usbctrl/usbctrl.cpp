// VB5310UsbCtrl: the USB device access library.
//
// Limits kept by this library:
// - slot arguments outside 0..127 (and -1) are treated as a free slot;
// - an interface whose device path does not fit the 260-character slot field
//   (259 characters and the NUL) is refused: no slot, -1;
// - when the table is full, the device handle just opened is closed again
//   before -1 is returned;
// - SDKUsb_GetDeviceIDString counts the ID text only within the capacity it
//   was read with (the text need not end with a NUL), and needs a length pointer.
// SetupAPI's header builds on windows.h's types, so windows.h comes first.
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/usbctrl/VB5310UsbCtrl.h"

namespace {

constexpr int kSlotCount = SDKUSB_SLOT_COUNT;
constexpr size_t kPathField = SDKUSB_PATH_CHARS;

// GUID_DEVINTERFACE_USBPRINT {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}
const GUID kGuidDevInterfaceUsbPrint = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

constexpr DWORD kDigcfPresentInterface = 0x12;  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE

// The size fields SetupAPI checks: the records as a 32-bit process lays them out.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "detail record's fixed part is 5 bytes");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "interface data record is 28 bytes");
#endif

// Issues the driver control requests; holds no state.
class UsbIoRequest {
 public:
  static constexpr DWORD kResetDevice = 0x222004;
  static constexpr DWORD kResetPipe = 0x222008;
  static constexpr DWORD kAbortPipe = 0x222020;
  static constexpr DWORD kQueryDeviceId = 0x16000C;  // IOCTL_PAR_QUERY_DEVICE_ID

  BOOL Request(HANDLE h, DWORD code, LPVOID out, DWORD outSize) const {
    DWORD returned = 0;
    return DeviceIoControl(h, code, nullptr, 0, out, outSize, &returned, nullptr);
  }
};

struct UsbSlot {
  char path[kPathField];
  HANDLE handle;
};

// The slot table. Several threads of the application use it at once: every
// read and change of a slot takes the table's lock.
class UsbDeviceTable {
 public:
  UsbDeviceTable() {
    for (auto& s : slots_) {
      s.path[0] = '\0';
      s.handle = INVALID_HANDLE_VALUE;
    }
    InitializeCriticalSection(&lock_);
    io_ = new UsbIoRequest;
  }
  ~UsbDeviceTable() {
    for (int i = 0; i < kSlotCount; ++i) CloseSlot(i);
    DeleteCriticalSection(&lock_);
    delete io_;
  }

  static bool InRange(long long slot) { return slot >= 0 && slot < kSlotCount; }
  HANDLE Handle(long long slot) const {
    if (!InRange(slot)) return INVALID_HANDLE_VALUE;
    Locked locked(lock_);
    return slots_[slot].handle;
  }
  // Copies the device path of an open slot; false for a free one.
  bool CopyPath(long long slot, char (&path)[kPathField]) const {
    if (!InRange(slot)) return false;
    Locked locked(lock_);
    if (slots_[slot].handle == INVALID_HANDLE_VALUE) return false;
    std::memcpy(path, slots_[slot].path, kPathField);
    return true;
  }
  const UsbIoRequest& io() const { return *io_; }

  // The lowest open slot whose path equals `path` exactly, or -1.
  int FindPath(const char* path) const {
    Locked locked(lock_);
    for (int i = 0; i < kSlotCount; ++i)
      if (slots_[i].handle != INVALID_HANDLE_VALUE && std::strcmp(slots_[i].path, path) == 0) return i;
    return -1;
  }

  int AddSlot(HANDLE handle, const char* path) {
    Locked locked(lock_);
    for (int i = 0; i < kSlotCount; ++i) {
      if (slots_[i].handle == INVALID_HANDLE_VALUE) {
        slots_[i].handle = handle;
        std::snprintf(slots_[i].path, kPathField, "%s", path);
        return i;
      }
    }
    return -1;
  }

  void CloseSlot(long long slot) {
    if (!InRange(slot)) return;
    Locked locked(lock_);
    UsbSlot& s = slots_[slot];
    if (s.handle != INVALID_HANDLE_VALUE) {
      CloseHandle(s.handle);
      s.path[0] = '\0';
      s.handle = INVALID_HANDLE_VALUE;
    }
  }

 private:
  class Locked {
   public:
    explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~Locked() { LeaveCriticalSection(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    CRITICAL_SECTION& lock_;
  };

  UsbSlot slots_[kSlotCount];
  mutable CRITICAL_SECTION lock_;
  UsbIoRequest* io_;
};

// Built when the library is loaded, destroyed when it is unloaded.
UsbDeviceTable g_table;

// Steps 3 and 4 of the path query: the detail record, or nullptr.
PSP_DEVICE_INTERFACE_DETAIL_DATA_A QueryInterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA iface) {
  DWORD need = 0;
  if (SetupDiGetDeviceInterfaceDetailA(set, iface, nullptr, 0, &need, nullptr)) return nullptr;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || need == 0) return nullptr;
  auto* detail = static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(std::malloc(need));
  if (!detail) return nullptr;
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);  // 5: the fixed part in a 32-bit process
  if (!SetupDiGetDeviceInterfaceDetailA(set, iface, detail, need, nullptr, nullptr)) {
    std::free(detail);
    return nullptr;
  }
  return detail;
}

// The device path of the index-th present USB printer interface.  Returns its
// size (length + 1; 0: no such interface); copies it when `out` is given and
// holds that many characters.
DWORD GetInterfacePath(WORD index, char* out, DWORD outSize) {
  HDEVINFO set = SetupDiGetClassDevsA(&kGuidDevInterfaceUsbPrint, nullptr, nullptr, kDigcfPresentInterface);
  if (set == INVALID_HANDLE_VALUE) return 0;
  DWORD size = 0;
  SP_DEVICE_INTERFACE_DATA iface;
  std::memset(&iface, 0, sizeof iface);
  iface.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);  // 28 in a 32-bit process
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &kGuidDevInterfaceUsbPrint, index, &iface)) {
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = QueryInterfaceDetail(set, &iface);
    if (detail) {
      size = DWORD(std::strlen(detail->DevicePath)) + 1;
      if (out && outSize >= size) std::memcpy(out, detail->DevicePath, size);
      std::free(detail);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return size;
}

// Steps 1-2 of SDKUsb_OpenEx: the path of an interface in a new buffer, or
// nullptr (no interface, or a path too long for a slot).
char* CopyInterfacePath(WORD index) {
  DWORD size = GetInterfacePath(index, nullptr, 0);
  if (size == 0 || size > kPathField) return nullptr;
  char* path = static_cast<char*>(std::malloc(size));
  if (!path) return nullptr;
  if (GetInterfacePath(index, path, size) != size) {
    std::free(path);
    return nullptr;
  }
  return path;
}

HANDLE OpenExclusive(const char* name, DWORD flags) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

extern "C" {

SDKUSB_API INT WINAPI SDKUsb_OpenEx(WORD index, WORD reserved1, WORD reserved2) {
  (void)reserved1;
  (void)reserved2;
  char* path = CopyInterfacePath(index);
  if (!path) return -1;
  int slot = g_table.FindPath(path);
  if (slot < 0) {
    HANDLE h = OpenExclusive(path, 0);
    if (h != INVALID_HANDLE_VALUE) {
      slot = g_table.AddSlot(h, path);
      if (slot < 0) CloseHandle(h);  // table full
    }
  }
  std::free(path);
  return slot;
}

SDKUSB_API INT WINAPI SDKUsb_Open(WORD index) { return SDKUsb_OpenEx(index, 0, 0); }

SDKUSB_API void WINAPI SDKUsb_Close(DWORD slot) { g_table.CloseSlot(slot); }

SDKUSB_API HANDLE WINAPI SDKUsb_GetPipeHandle(DWORD slot, BYTE interfaceNumber, BYTE pipeNumber, INT overlapped) {
  char path[kPathField];
  if (!g_table.CopyPath(slot, path)) return INVALID_HANDLE_VALUE;
  char name[kPathField + 32];
  std::snprintf(name, sizeof name, "%s\\if%03dpipe%03d", path, int(interfaceNumber), int(pipeNumber));
  return OpenExclusive(name, overlapped == 1 ? FILE_FLAG_OVERLAPPED : 0);
}

SDKUSB_API void WINAPI SDKUsb_ClosePipe(HANDLE pipe) {
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

SDKUSB_API INT WINAPI SDKUsb_AbortPipe(HANDLE pipe) {
  return g_table.io().Request(pipe, UsbIoRequest::kAbortPipe, nullptr, 0) ? 1 : 0;
}

SDKUSB_API INT WINAPI SDKUsb_ResetPipe(HANDLE pipe) {
  return g_table.io().Request(pipe, UsbIoRequest::kResetPipe, nullptr, 0) ? 1 : 0;
}

SDKUSB_API INT WINAPI SDKUsb_CheckDevice(INT slot) {
  char path[kPathField];
  if (!g_table.CopyPath(slot, path)) return 0;
  HANDLE probe = OpenExclusive(path, 0);
  if (probe == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(probe);
  return 1;
}

SDKUSB_API INT WINAPI SDKUsb_ResetDevice(DWORD slot) {
  return g_table.io().Request(g_table.Handle(slot), UsbIoRequest::kResetDevice, nullptr, 0) ? 1 : 0;
}

SDKUSB_API INT WINAPI SDKUsb_GetDeviceIDString(DWORD slot, BYTE* buffer, DWORD* length) {
  if (!length) return 0;
  BYTE internal[1024];
  BYTE* target = buffer;
  DWORD capacity = 0;
  if (!buffer) {
    std::memset(internal, 0, sizeof internal);
    target = internal;
    capacity = sizeof internal;
  } else {
    capacity = *length;
  }
  if (!g_table.io().Request(g_table.Handle(slot), UsbIoRequest::kQueryDeviceId, target, capacity)) return 0;
  const void* end = std::memchr(target, 0, capacity);
  DWORD text = end ? DWORD(static_cast<const BYTE*>(end) - target) : capacity;
  *length = text + 3;
  return 1;
}

SDKUSB_API HANDLE WINAPI SDKUsb_GetDeviceHandle(DWORD slot) { return g_table.Handle(slot); }

SDKUSB_API INT WINAPI SDKUsb_CheckDeviceName(WORD index) {
  char* path = CopyInterfacePath(index);
  if (!path) return -1;
  int slot = g_table.FindPath(path);
  std::free(path);
  return slot;
}

SDKUSB_API INT WINAPI SDKUsb_GetDeviceName(DWORD slot, char* name) {
  char path[kPathField];
  if (!name || !g_table.CopyPath(slot, path)) return 0;
  std::memcpy(name, path, std::strlen(path) + 1);
  return 1;
}

}  // extern "C"

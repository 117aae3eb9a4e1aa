// USB device interfaces of the virtual cable: device paths, device and pipe
// handles, DeviceIoControl, and the SetupDi enumeration.
#include "platform/win32/src/cable.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/usb/usb_host_end.h"
#include "setupapi.h"

namespace w32 {

namespace {

// Text form of kUsbPrintGuid below. MakeDevicePath writes it and ParseCablePath expects it, so the
// two constants must name the same GUID.
const char kGuidText[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const GUID kUsbPrintGuid = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

constexpr DWORD kIoctlResetDevice = 0x222004;
constexpr DWORD kIoctlResetPipe = 0x222008;
constexpr DWORD kIoctlAbortPipe = 0x222020;
constexpr DWORD kIoctlParQueryDeviceId = 0x16000C;

// Compares without regard to case, as Windows does for device paths. A string too short for the
// literal fails the length test before a character is read. The casts keep negative char values
// out of tolower, where they are undefined.
bool IEqualPrefix(const std::string& s, size_t pos, const char* lit) {
  size_t n = std::strlen(lit);
  if (s.size() < pos + n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[pos + i])) != std::tolower(static_cast<unsigned char>(lit[i])))
      return false;
  return true;
}

// Reads exactly four hex digits in either case: "01aF" runs through 0, 1, 26 and 431 (0x01AF).
// *out is written only when all four are valid.
bool Hex4(const std::string& s, size_t pos, uint16_t* out) {
  if (s.size() < pos + 4) return false;
  unsigned v = 0;
  for (size_t i = 0; i < 4; ++i) {
    int c = std::tolower(static_cast<unsigned char>(s[pos + i]));
    if (c >= '0' && c <= '9')
      v = v * 16 + unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + unsigned(c - 'a' + 10);
    else
      return false;
  }
  *out = uint16_t(v);
  return true;
}

DWORD StatusToWin32(usbcable::Status s) {
  using usbcable::Status;
  switch (s) {
    case Status::kOk: return ERROR_SUCCESS;
    case Status::kStall: return ERROR_GEN_FAILURE;
    case Status::kNoDevice:
    case Status::kDetached: return ERROR_DEVICE_NOT_CONNECTED;
    case Status::kClosed:
    case Status::kAborted: return ERROR_OPERATION_ABORTED;
    case Status::kTimeout: return ERROR_SEM_TIMEOUT;
    case Status::kInvalid: return ERROR_INVALID_FUNCTION;
    case Status::kIoError: return ERROR_GEN_FAILURE;
  }
  // Reached only for a value outside the enumerators above, so the function returns an error code
  // even then.
  return ERROR_GEN_FAILURE;
}

// What an open of a pipe file uses and what it lets later opens use.
struct Sharing {
  // GENERIC_ALL counts as both reading and writing. An access of 0 sets neither flag, yet such an
  // open still takes the bytes for whatever it does not share.
  bool read;
  bool write;
  DWORD share;  // FILE_SHARE_READ, FILE_SHARE_WRITE

  Sharing(DWORD access, DWORD shareMode)
      : read((access & (GENERIC_READ | GENERIC_ALL)) != 0),
        write((access & (GENERIC_WRITE | GENERIC_ALL)) != 0),
        share(shareMode) {}
};

// Who holds a pipe file, across every process on the bus: a lock file beside
// the device's socket, opened once per handle. A handle takes a shared lock on
// one byte for each thing it uses (reading, writing) and for each it does not
// share; an open is refused while another handle holds the byte that stands
// against it. The bytes lie apart for each attach of the device, so a handle
// left over from before a re-attach holds nothing. The locks go with the
// handle's close, or with its process when it dies. The device path itself
// takes none: opening it again while it is open is how a device is probed for
// presence.
class PipeFileLock {
 public:
  // The lock file's descriptor, or -1 with the Win32 error in *error.
  static int Take(const CablePath& path, uint32_t epoch, const Sharing& wanted, DWORD* error) {
    // The instance name and pipe number are part of the file name, so the pipes of one device are
    // locked independently of each other.
    const std::string file =
        usbcable::BusDirectory() + "/" + path.instance + ".pipe" + std::to_string(path.pipe) + ".lock";
    // Opened for reading and writing because fcntl grants a write lock only on a writable
    // descriptor and a read lock only on a readable one; Lock asks for both kinds.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = ErrnoToWin32(errno);
      return -1;
    }
    // Each epoch gets its own group of four bytes: epoch 2 starts at 8 + 2 * 4 = 16 and uses 16 to
    // 19. The epoch is widened before it is multiplied.
    const off_t base = kAttachBase + off_t{epoch} * kRoles;
    // What the new open takes, and for each the byte another handle must not hold.
    const struct {
      // Example: a holder with GENERIC_READ and FILE_SHARE_READ has kReads and kKeepsWriting. A
      // later open for writing is refused at kKeepsWriting; a later open that does not share
      // reading is refused at kReads; one that reads and shares reading passes.
      bool taken;
      off_t role, against;
    } roles[] = {
        {wanted.read, kReads, kKeepsReading},
        {wanted.write, kWrites, kKeepsWriting},
        {!(wanted.share & FILE_SHARE_READ), kKeepsReading, kReads},
        {!(wanted.share & FILE_SHARE_WRITE), kKeepsWriting, kWrites},
    };
    // One open at a time decides, so that two cannot both find the other absent.
    bool ok = Lock(fd, F_OFD_SETLKW, F_WRLCK, kDecideByte);
    // All the checks come before the first role lock, and ok stops the remaining steps as soon as
    // one fails.
    for (const auto& r : roles) ok = ok && (!r.taken || Free(fd, base + r.against));
    // Read locks let several handles hold the same role byte together, for example two readers
    // that share reading.
    for (const auto& r : roles) ok = ok && (!r.taken || Lock(fd, F_OFD_SETLK, F_RDLCK, base + r.role));
    // Released only after the role locks are in place; releasing it earlier would let a second
    // open run its checks before this one's claims are visible.
    Lock(fd, F_OFD_SETLK, F_UNLCK, kDecideByte);
    // Closing the descriptor also drops the role locks taken so far, so a refused open leaves no
    // claim behind.
    if (!ok) {
      ::close(fd);
      *error = ERROR_SHARING_VIOLATION;
      return -1;
    }
    return fd;
  }

 private:
  // Lies below kAttachBase and so outside the role bytes of every epoch; opens from different
  // attaches still wait for each other here.
  static constexpr off_t kDecideByte = 0;
  static constexpr off_t kAttachBase = 8;
  static constexpr off_t kRoles = 4;
  // Offsets inside one epoch's group. They must stay below kRoles, or they would run into the
  // group of the next epoch.
  static constexpr off_t kReads = 0, kWrites = 1, kKeepsReading = 2, kKeepsWriting = 3;

  static bool Lock(int fd, int command, short type, off_t byte) {
    // The zeroed structure matters: the F_OFD commands require l_pid to be 0. These locks belong
    // to the open file description, so two handles in one process conflict as two processes do,
    // which process-owned record locks would not give.
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    int r;
    // A signal can interrupt the waiting F_OFD_SETLKW, so the call is repeated until it succeeds
    // or fails for another reason.
    while ((r = ::fcntl(fd, command, &l)) != 0 && errno == EINTR) {
    }
    return r == 0;
  }
  // No other handle holds the byte.
  static bool Free(int fd, off_t byte) {
    struct flock l = {};
    // Asks about a write lock, since that conflicts with read locks too. The kernel sets l_type to
    // F_UNLCK when nothing stands in the way; a failed query counts as not free.
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type == F_UNLCK;
  }
};

// Owns the connection and, for a pipe, the lock descriptor from PipeFileLock::Take; pipeLock is -1
// for a device path. Close can run twice, from OnClose and again from the destructor, so it has to
// bear repetition.
struct CableObject : Object {
  CableObject(std::shared_ptr<usbcable::HostConnection> c, bool ov, int pipeLock)
      : Object(Kind::kCable), conn(std::move(c)), overlapped(ov), pipeLock_(pipeLock) {}
  ~CableObject() override { Close(); }
  void OnClose() override { Close(); }
  std::shared_ptr<usbcable::HostConnection> conn;
  bool overlapped;

 private:
  // Closing the last handle ends the sharing, even while a call is still in the connection.
  void Close() {
    // The connection is closed before the lock is released, so that another open is not admitted
    // while this one still has its connection open.
    conn->Close();
    // The exchange hands the descriptor to one caller only. A second ::close on the same number
    // could hit an unrelated file that has since reused it.
    const int fd = pipeLock_.exchange(-1);
    if (fd >= 0) ::close(fd);
  }
  std::atomic<int> pipeLock_;
};

// The list is filled once by SetupDiGetClassDevsA. Enumeration and detail calls refer to entries
// by position, so the order must not change while the set exists.
struct DevInfoObject : Object {
  DevInfoObject() : Object(Kind::kDevInfo) {}
  std::vector<std::string> paths;
};

// Records the result in the caller's structure, for callers that look there instead of at the byte
// count argument. Does nothing when no structure was passed.
void CompleteOverlapped(LPOVERLAPPED ov, BOOL ok, size_t n) {
  if (!ov) return;
  ov->Internal = ok ? 0 : 0xC0000001u;  // STATUS_SUCCESS / STATUS_UNSUCCESSFUL
  ov->InternalHigh = n;
}

}  // namespace

// kNotCable means the name lacks the USB prefix altogether; once the prefix matches, any later
// mismatch is kInvalid. *out is assigned only at the end, so a rejected name leaves it unchanged.
CablePathKind ParseCablePath(const char* name, CablePath* out) {
  std::string s = name;
  if (!(IEqualPrefix(s, 0, "\\\\?\\usb#") || IEqualPrefix(s, 0, "\\\\.\\usb#"))) return CablePathKind::kNotCable;
  size_t pos = 8;
  CablePath p;
  // Offsets from pos: "vid_" at 0, its digits at 4, "&pid_" at 8, its digits at 13 and "#" at 17,
  // so the instance begins 18 further on.
  if (!IEqualPrefix(s, pos, "vid_") || !Hex4(s, pos + 4, &p.vendorId) || !IEqualPrefix(s, pos + 8, "&pid_") ||
      !Hex4(s, pos + 13, &p.productId) || !IEqualPrefix(s, pos + 17, "#"))
    return CablePathKind::kInvalid;
  pos += 18;
  size_t hash = s.find('#', pos);
  if (hash == std::string::npos) return CablePathKind::kInvalid;
  p.instance = s.substr(pos, hash - pos);
  // Checked here because the name is later used to open the device on the bus and to build the
  // lock file's name.
  if (!usbcable::IsValidDeviceName(p.instance)) return CablePathKind::kInvalid;
  pos = hash + 1;
  if (!IEqualPrefix(s, pos, kGuidText)) return CablePathKind::kInvalid;
  pos += std::strlen(kGuidText);
  if (pos == s.size()) {
    p.pipe = -1;
  } else {
    // \ifIIIpipePPP (decimal numbers of any width)
    if (!IEqualPrefix(s, pos, "\\if")) return CablePathKind::kInvalid;
    pos += 3;
    size_t d0 = pos;
    unsigned iface = 0, pipe = 0;
    // Takes at most six digits, so the value stays within 999999 and cannot overflow. A seventh
    // digit is left unread and fails the "pipe" match, or the end-of-string test for the pipe
    // number.
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - d0 < 6)
      iface = iface * 10 + unsigned(s[pos++] - '0');
    if (pos == d0 || !IEqualPrefix(s, pos, "pipe")) return CablePathKind::kInvalid;
    pos += 4;
    d0 = pos;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - d0 < 6)
      pipe = pipe * 10 + unsigned(s[pos++] - '0');
    // Only interface 0 is accepted and nothing may follow the number: \if000pipe001 gives pipe 1,
    // while \if001pipe000 is invalid.
    if (pos == d0 || pos != s.size() || iface != 0) return CablePathKind::kInvalid;
    p.pipe = int(pipe);
  }
  *out = p;
  return CablePathKind::kCable;
}

// The inverse of ParseCablePath, which accepts the result for a valid instance name. The formatted
// head is always 26 characters, well inside the buffer.
std::string MakeDevicePath(uint16_t vendorId, uint16_t productId, const std::string& instance) {
  char head[64];
  std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", vendorId, productId);
  return std::string(head) + instance + "#" + kGuidText;
}

HANDLE OpenCable(const CablePath& path, DWORD access, DWORD shareMode, DWORD flags) {
  usbcable::Status st;
  auto conn = usbcable::HostConnection::Open(usbcable::BusDirectory(), path.instance, path.pipe, path.vendorId,
                                             path.productId, &st);
  // Every reason for a failed open is reported as a missing file; the status in st is not passed
  // on.
  if (!conn) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  int pipeLock = -1;
  if (path.pipe != usbcable::HostConnection::kDevicePipe) {
    DWORD error = ERROR_SUCCESS;
    // The connection must be open first, because its epoch selects the lock bytes.
    pipeLock = PipeFileLock::Take(path, conn->info().epoch, Sharing(access, shareMode), &error);
    if (pipeLock < 0) {
      conn->Close();
      return Fail(error, INVALID_HANDLE_VALUE);
    }
  }
  // From here the object owns both the connection and the lock descriptor and releases them
  // together.
  HANDLE h = AddHandle(std::make_shared<CableObject>(conn, (flags & FILE_FLAG_OVERLAPPED) != 0, pipeLock));
  SetLastError(ERROR_SUCCESS);
  return h;
}

// The cast does not check the type, so the caller must pass an object of Kind::kCable. A null
// buffer is accepted only for a length of 0.
BOOL CableRead(const std::shared_ptr<Object>& o, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED ov) {
  auto& c = static_cast<CableObject&>(*o);
  if (!c.conn->isInPipe()) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  if (n && !buf) return Fail(ERROR_NOACCESS, FALSE);
  size_t k = 0;
  usbcable::Status st = c.conn->BulkRead(buf, n, &k, -1);
  // The count and the OVERLAPPED fields are filled before the status is tested, so a failed
  // transfer still reports the bytes that were moved.
  if (got) *got = DWORD(k);
  CompleteOverlapped(ov, st == usbcable::Status::kOk, k);
  if (st != usbcable::Status::kOk) return Fail(StatusToWin32(st), FALSE);
  return TRUE;
}

// Mirror of CableRead for the OUT pipe, with the same order: count and OVERLAPPED first, then the
// error.
BOOL CableWrite(const std::shared_ptr<Object>& o, LPCVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  auto& c = static_cast<CableObject&>(*o);
  if (!c.conn->isOutPipe()) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  if (n && !buf) return Fail(ERROR_NOACCESS, FALSE);
  size_t k = 0;
  usbcable::Status st = c.conn->BulkWrite(buf, n, &k, -1);
  if (done) *done = DWORD(k);
  CompleteOverlapped(ov, st == usbcable::Status::kOk, k);
  if (st != usbcable::Status::kOk) return Fail(StatusToWin32(st), FALSE);
  return TRUE;
}

BOOL CableIoControl(const std::shared_ptr<Object>& o, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD returned, LPOVERLAPPED ov) {
  (void)in;
  (void)inSize;
  auto& c = static_cast<CableObject&>(*o);
  usbcable::Status st;
  size_t n = 0;
  switch (code) {
    case kIoctlResetDevice: st = c.conn->ResetDevice(); break;
    case kIoctlResetPipe:
      // A negative pipe number marks the device path itself, which has no pipe to reset or abort.
      if (c.conn->pipe() < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
      st = c.conn->ResetPipe();
      break;
    case kIoctlAbortPipe:
      if (c.conn->pipe() < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
      st = c.conn->AbortPipe();
      break;
    case kIoctlParQueryDeviceId: {
      if (outSize && !out) return Fail(ERROR_NOACCESS, FALSE);
      // Printer class GET_DEVICE_ID: configuration index 0, interface 0,
      // alternate 0; the reply starts with its big-endian total length.
      size_t want = std::min<size_t>(0xFFFF, size_t(outSize) + 2);
      std::vector<uint8_t> buf(want);
      usbcable::SetupPacket s{0xA1, usbcable::req::kPrinterGetDeviceId, 0, 0, uint16_t(want)};
      size_t got = 0;
      st = c.conn->Control(s, nullptr, buf.data(), buf.size(), &got);
      if (st == usbcable::Status::kOk) {
        size_t total = got >= 2 ? size_t(buf[0]) << 8 | buf[1] : 0;
        // A stated length below 2 or beyond what arrived is replaced by the received count. With
        // 51 bytes received, a prefix of 00 33 gives 51 and thus 49 characters of text; a prefix
        // of 00 FF gives the same.
        if (total < 2 || total > got) total = got;
        size_t text = total >= 2 ? total - 2 : 0;
        n = std::min<size_t>(text, outSize);
        if (n) std::memcpy(out, buf.data() + 2, n);
        // The terminator is not counted in n. Text of 49 characters in a 49-byte buffer gets none;
        // in a 50-byte buffer it is written at index 49.
        if (n < outSize) static_cast<char*>(out)[n] = '\0';
      }
      break;
    }
    default: return Fail(ERROR_INVALID_FUNCTION, FALSE);
  }
  if (returned) *returned = DWORD(n);
  CompleteOverlapped(ov, st == usbcable::Status::kOk, n);
  if (st != usbcable::Status::kOk) return Fail(StatusToWin32(st), FALSE);
  return TRUE;
}

}  // namespace w32

using namespace w32;

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags) {
  (void)Enumerator;
  (void)hwndParent;
  if (!(Flags & DIGCF_DEVICEINTERFACE)) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (!ClassGuid && !(Flags & DIGCF_ALLCLASSES)) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  auto set = std::make_shared<DevInfoObject>();
  // ClassGuid may be null when DIGCF_ALLCLASSES is set; testing that flag first keeps the null
  // pointer from being dereferenced.
  if ((Flags & DIGCF_ALLCLASSES) || IsEqualGUID(*ClassGuid, kUsbPrintGuid)) {
    for (const auto& d : usbcable::ListDevices(usbcable::BusDirectory()))
      set->paths.push_back(MakeDevicePath(d.vendorId, d.productId, d.name));
  }
  HANDLE h = AddHandle(set);
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  (void)DeviceInfoData;
  auto set = Lookup<DevInfoObject>(DeviceInfoSet, Kind::kDevInfo);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!InterfaceClassGuid || !DeviceInterfaceData) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The packed record has 4 + 16 + 4 bytes plus a pointer-sized field: 28 with 4-byte pointers, 32
  // with 8-byte ones. Both sizes are accepted.
  if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) && DeviceInterfaceData->cbSize != 28)
    return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  // Callers count MemberIndex up from 0 until this error, so it ends the loop rather than
  // reporting a fault. A different class looks like an empty list.
  if (!IsEqualGUID(*InterfaceClassGuid, kUsbPrintGuid) || MemberIndex >= set->paths.size())
    return Fail(ERROR_NO_MORE_ITEMS, FALSE);
  DeviceInterfaceData->InterfaceClassGuid = kUsbPrintGuid;
  DeviceInterfaceData->Flags = SPINT_ACTIVE;
  // Carries the position to SetupDiGetDeviceInterfaceDetailA, plus one so that 0 can mean a record
  // that was not filled in: index 0 is stored as 1 and read back as paths[0].
  DeviceInterfaceData->Reserved = ULONG_PTR(MemberIndex) + 1;
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData) {
  (void)DeviceInfoData;
  auto set = Lookup<DevInfoObject>(DeviceInfoSet, Kind::kDevInfo);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!DeviceInterfaceData || DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > set->paths.size())
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::string& path = set->paths[DeviceInterfaceData->Reserved - 1];
  const DWORD fixed = DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath));
  // A path of 67 characters needs 4 + 67 + 1 = 72 bytes, counting the cbSize field and the
  // terminating NUL.
  DWORD need = fixed + DWORD(path.size()) + 1;
  // Set before the buffer is examined, so a first call without a buffer learns the size to
  // allocate for the second.
  if (RequiredSize) *RequiredSize = need;
  if (!DeviceInterfaceDetailData) {
    if (DeviceInterfaceDetailDataSize != 0) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  // cbSize must hold the size of the fixed structure, 5 bytes when packed, and not the size of the
  // whole buffer.
  if (DeviceInterfaceDetailDataSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
      DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
    return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  if (DeviceInterfaceDetailDataSize < need) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  // Copies through a char pointer because the text runs on past the one-element DevicePath array;
  // the extra byte is the NUL.
  std::memcpy(reinterpret_cast<char*>(DeviceInterfaceDetailData) + fixed, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  auto o = Lookup<DevInfoObject>(DeviceInfoSet, Kind::kDevInfo);
  if (!o) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // The local pointer o keeps the set alive until this function returns, even after its handle is
  // gone.
  RemoveHandle(DeviceInfoSet);
  return TRUE;
}

}  // extern "C"

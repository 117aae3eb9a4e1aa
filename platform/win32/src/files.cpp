// Regular files, DeleteFile, GetCurrentDirectory; the cable paths go to cable.cpp.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/win32/src/cable.h"
#include "platform/win32/src/internal.h"

namespace w32 {

// Serves the Win32 file calls with POSIX descriptors and passes virtual cable devices on to the
// cable functions. CreateFileA decides which kind a name is and puts the object behind a handle;
// the later calls look the handle up and branch on its kind. Lookups return shared ownership, so a
// descriptor is closed when the last user lets go, even if CloseHandle runs during a read.
// Failures go through Fail, which sets the thread's last error beside the return value.
struct FileObject : Object {
  explicit FileObject(int f) : Object(Kind::kFile), fd(f) {}
  ~FileObject() override {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

}  // namespace w32

using namespace w32;

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  (void)lpSecurityAttributes;
  (void)hTemplateFile;
  if (!lpFileName || !*lpFileName) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  CablePath cp;
  // Cable names must be picked out before PosixPath, which would turn their backslashes into
  // slashes.
  switch (ParseCablePath(lpFileName, &cp)) {
    case CablePathKind::kNotCable: break;
    case CablePathKind::kInvalid: return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    case CablePathKind::kCable: {
      HANDLE h = OpenCable(cp, dwDesiredAccess, dwShareMode, dwFlagsAndAttributes);
      // A thread asked to end parks here and does not return to its caller.
      ParkIfTerminated();
      return h;
    }
  }

  std::string path = PosixPath(lpFileName);
  int flags = O_CLOEXEC;
  bool rd = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool wr = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  // With neither read nor write access asked for, the file is opened read-only, as POSIX has no
  // mode without access.
  flags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  struct stat st;
  // Taken before open, because O_CREAT does not tell afterwards whether the file was already
  // there; the last error at the end depends on it.
  bool existed = ::stat(path.c_str(), &st) == 0;
  // A read-only open of a directory would succeed on POSIX, so it is refused here.
  if (existed && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // Truncation needs write access, so the request is turned down before the file is touched.
      if (!wr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
      flags |= O_TRUNC;
      break;
    default: return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    DWORD e = ErrnoToWin32(errno);
    // The other dispositions pass O_CREAT, so a missing file cannot be the cause of ENOENT; a
    // folder on the way is missing.
    if (errno == ENOENT && dwCreationDisposition != OPEN_EXISTING && dwCreationDisposition != TRUNCATE_EXISTING)
      e = ERROR_PATH_NOT_FOUND;
    return Fail(e, INVALID_HANDLE_VALUE);
  }
  HANDLE h = AddHandle(std::make_shared<FileObject>(fd));
  bool reportsExisting = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  // Success also sets the last error: callers of CREATE_ALWAYS and OPEN_ALWAYS read
  // ERROR_ALREADY_EXISTS to learn that the file was not new.
  SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  // Cleared first, so that the early failures below report zero bytes.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto o = LookupHandle(hFile);
  if (!o) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (o->kind == Kind::kCable) {
    BOOL ok = CableRead(o, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
    // The reference must go before parking: a parked thread never unwinds, and would keep the
    // object alive after its handle is closed.
    o.reset();
    ParkIfTerminated();
    return ok;
  }
  if (o->kind != Kind::kFile) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (nNumberOfBytesToRead && !lpBuffer) return Fail(ERROR_NOACCESS, FALSE);
  int fd = static_cast<FileObject&>(*o).fd;
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(lpBuffer);
  // POSIX may return less than asked, so reading goes on until the buffer is full or the file
  // ends. With 10 bytes asked and 4 left, the first read gives 4, the next 0, and the call returns
  // TRUE with a count of 4.
  while (done < nNumberOfBytesToRead) {
    ssize_t n = ::read(fd, p + done, nNumberOfBytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = DWORD(done);
      // The handle was found and holds its descriptor open, so EBADF means that the file was
      // opened without read access.
      return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToWin32(errno), FALSE);
    }
    if (n == 0) break;
    done += size_t(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = DWORD(done);
  // The transfer is finished by now, so the structure gets status 0 and the byte count at once.
  if (lpOverlapped) {
    lpOverlapped->Internal = 0;
    lpOverlapped->InternalHigh = done;
  }
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto o = LookupHandle(hFile);
  if (!o) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (o->kind == Kind::kCable) {
    BOOL ok = CableWrite(o, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
    o.reset();
    ParkIfTerminated();
    return ok;
  }
  if (o->kind != Kind::kFile) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (nNumberOfBytesToWrite && !lpBuffer) return Fail(ERROR_NOACCESS, FALSE);
  int fd = static_cast<FileObject&>(*o).fd;
  size_t done = 0;
  auto* p = static_cast<const uint8_t*>(lpBuffer);
  // A write may take only part of the data; the rest is sent from where it stopped, and an
  // interrupted call is repeated. On an error the count still tells how much was written before
  // it.
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = ::write(fd, p + done, nNumberOfBytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = DWORD(done);
      return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToWin32(errno), FALSE);
    }
    done += size_t(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = DWORD(done);
  if (lpOverlapped) {
    lpOverlapped->Internal = 0;
    lpOverlapped->InternalHigh = done;
  }
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto f = Lookup<FileObject>(hFile, Kind::kFile);
  if (!f) return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return Fail(ErrnoToWin32(errno), INVALID_FILE_SIZE);
  uint64_t size = uint64_t(st.st_size);
  // The size is split into halves: 0x100000005 bytes give 1 here and 5 as the return value.
  if (lpFileSizeHigh) *lpFileSizeHigh = DWORD(size >> 32);
  // A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so callers need a cleared last error to
  // tell that size from a failure.
  SetLastError(ERROR_SUCCESS);
  return DWORD(size);
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto f = Lookup<FileObject>(hFile, Kind::kFile);
  if (!f) return Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
  // The low half is made unsigned before joining, or its sign would overwrite the high half. High
  // -1 with low -10 gives 0xFFFFFFFFFFFFFFF6, which is -10. Without a high half the low one is a
  // signed 32-bit distance.
  int64_t dist = lpDistanceToMoveHigh
                     ? int64_t((uint64_t(uint32_t(*lpDistanceToMoveHigh)) << 32) | uint32_t(lDistanceToMove))
                     : int64_t(lDistanceToMove);
  int whence = dwMoveMethod == FILE_BEGIN     ? SEEK_SET
               : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
               : dwMoveMethod == FILE_END     ? SEEK_END
                                              : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  off_t r = ::lseek(f->fd, off_t(dist), whence);
  // The origin has been checked, so EINVAL is taken to mean a position before the start of the
  // file.
  if (r < 0) return Fail(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToWin32(errno), INVALID_SET_FILE_POINTER);
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = LONG(uint64_t(r) >> 32);
  SetLastError(ERROR_SUCCESS);
  return DWORD(uint64_t(r));
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::string path = PosixPath(lpFileName);
  if (::unlink(path.c_str()) != 0) return Fail(ErrnoToWin32(errno), FALSE);
  return TRUE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return Fail(ErrnoToWin32(errno), DWORD(0));
  DWORD len = DWORD(std::strlen(buf));
  // Too small a buffer yields the size needed with the NUL, a good copy the length without it. For
  // "/home", a buffer of 5 returns 6 and one of 6 returns 5.
  if (!lpBuffer || nBufferLength <= len) return len + 1;
  std::memcpy(lpBuffer, buf, len + 1);
  return len;
}

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped) {
  if (lpBytesReturned) *lpBytesReturned = 0;
  auto o = LookupHandle(hDevice);
  if (!o) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // Control codes exist for cable devices only; a valid handle of another kind gets a different
  // error from an unknown handle.
  if (o->kind != Kind::kCable) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  BOOL ok = CableIoControl(o, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, lpBytesReturned,
                           lpOverlapped);
  o.reset();
  ParkIfTerminated();
  return ok;
}

}  // extern "C"

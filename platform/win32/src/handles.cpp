// Handle table, CloseHandle, last error.
#include <errno.h>
#include <time.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/win32/src/internal.h"

namespace w32 {

namespace {

// Maps handle values to shared objects for the whole process, and holds the per-thread last error,
// the errno translation and the timed waits that the other sources build on. One mutex guards the
// map and the counter and is held just for the map operation itself. Waits use millisecond
// deadlines on the monotonic clock, so a condition variable must come from InitMonotonicCond
// before CondWaitUntil can use it.
struct Table {
  std::mutex mu;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> map;
  uintptr_t next = 1;
};

// Never destroyed: libraries may close handles while the process exits.
Table& table() {
  static Table* t = new Table;
  return *t;
}

thread_local DWORD tlsLastError = 0;

}  // namespace

// Values are multiples of 4, starting 4, 8, 12. The counter wraps before 2^29, so they stay below
// 0x80000000 and are neither null nor INVALID_HANDLE_VALUE. After a wrap the loop skips values
// still in use.
HANDLE AddHandle(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  uintptr_t v;
  do {
    v = t.next++ * 4;
    if (t.next >= (uintptr_t(1) << 29)) t.next = 1;
  } while (t.map.count(v));
  t.map.emplace(v, std::move(object));
  return reinterpret_cast<HANDLE>(v);
}

std::shared_ptr<Object> LookupHandle(HANDLE h) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.map.find(reinterpret_cast<uintptr_t>(h));
  return it == t.map.end() ? nullptr : it->second;
}

// The object is moved out and handed to the caller, so its destructor does not run under the table
// lock.
std::shared_ptr<Object> RemoveHandle(HANDLE h) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.map.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.map.end()) return nullptr;
  auto o = std::move(it->second);
  t.map.erase(it);
  return o;
}

DWORD ErrnoToWin32(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_GEN_FAILURE;
  }
}

std::string PosixPath(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

void InitMonotonicCond(pthread_cond_t* cv) {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  // The default clock is the wall clock, against which the monotonic deadlines would be
  // meaningless.
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(cv, &a);
  pthread_condattr_destroy(&a);
}

uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// The sum is made in 64 bits, so a long time-out does not wrap.
uint64_t DeadlineAfter(DWORD ms) { return ms == INFINITE ? UINT64_MAX : MonotonicMs() + ms; }

// The caller must hold m. True can also follow a spurious wake-up, so the awaited condition has to
// be checked again.
bool CondWaitUntil(pthread_cond_t* cv, pthread_mutex_t* m, uint64_t deadlineMs) {
  if (deadlineMs == UINT64_MAX) {
    pthread_cond_wait(cv, m);
    return true;
  }
  timespec ts;
  // A deadline of 12345 ms becomes 12 s and 345000000 ns.
  ts.tv_sec = time_t(deadlineMs / 1000);
  ts.tv_nsec = long(deadlineMs % 1000) * 1000000;
  return pthread_cond_timedwait(cv, m, &ts) != ETIMEDOUT;
}

}  // namespace w32

extern "C" {

DWORD WINAPI GetLastError(void) { return w32::tlsLastError; }

void WINAPI SetLastError(DWORD dwErrCode) { w32::tlsLastError = dwErrCode; }

BOOL WINAPI CloseHandle(HANDLE hObject) {
  auto o = w32::RemoveHandle(hObject);
  if (!o) return w32::Fail(ERROR_INVALID_HANDLE, FALSE);
  // The entry is already gone, so waiters woken here can no longer find the handle; the object
  // itself lives until the last reference ends.
  o->OnClose();
  return TRUE;
}

}  // extern "C"

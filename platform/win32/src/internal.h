// Private to the Win32 stand-in: the process-wide handle table and helpers.
#pragma once

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

#include "windows.h"

namespace w32 {

enum class Kind { kFile, kCable, kThread, kMutex, kDevInfo };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  // CloseHandle of the last handle: wake whatever waits on the object.
  virtual void OnClose() {}
  const Kind kind;
};

HANDLE AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> LookupHandle(HANDLE h);
std::shared_ptr<Object> RemoveHandle(HANDLE h);

template <typename T>
std::shared_ptr<T> Lookup(HANDLE h, Kind kind) {
  auto o = LookupHandle(h);
  if (!o || o->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(o);
}

// Sets the thread's last error and returns the given value.
template <typename R>
R Fail(DWORD error, R result) {
  SetLastError(error);
  return result;
}

DWORD ErrnoToWin32(int e);

// A Windows file name as a POSIX path: backslashes become slashes.
std::string PosixPath(const char* name);

// pthread mutex guard.
class PLock {
 public:
  explicit PLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~PLock() {
    if (locked_) pthread_mutex_unlock(m_);
  }
  void Unlock() {
    if (locked_) pthread_mutex_unlock(m_);
    locked_ = false;
  }
  void Lock() {
    if (!locked_) pthread_mutex_lock(m_);
    locked_ = true;
  }

 private:
  pthread_mutex_t* m_;
  bool locked_ = true;
};

// TerminateThread: true on a thread that was asked to end; such a thread parks
// (never returns) in ParkIfTerminated, which the blocking functions call last.
bool TerminationRequested();
void ParkIfTerminated();

// Condition variable on CLOCK_MONOTONIC.
void InitMonotonicCond(pthread_cond_t* cv);
// Waits until signalled or the deadline (ms on CLOCK_MONOTONIC; UINT64_MAX: none).
// Returns false on time-out.
bool CondWaitUntil(pthread_cond_t* cv, pthread_mutex_t* m, uint64_t deadlineMs);
uint64_t MonotonicMs();
uint64_t DeadlineAfter(DWORD ms);  // INFINITE: UINT64_MAX

}  // namespace w32

// Locks of the SDK: the Win32 critical section in RAII form, and the process
// lock, which a holder can let go of for the length of some device I/O.
#pragma once

#include <windows.h>

namespace sdk {

// A critical section (recursive for its holder) living as long as the object.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { EnterCriticalSection(&section_); }
  bool TryEnter() { return TryEnterCriticalSection(&section_) != FALSE; }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// The process lock guards the thread-slot table and the device registry. It
// is never held across blocking device I/O: a holder that talks to a printer
// lets go of every level it holds for that time (ProcessLockReleased).
class ProcessLock {
 public:
  void Enter() {
    section_.Enter();
    ++depth_;
  }
  bool TryEnter() {
    if (!section_.TryEnter()) return false;
    ++depth_;
    return true;
  }
  void Leave() {
    --depth_;
    section_.Leave();
  }
  // Holder only: leaves every level and tells how many there were.
  int LeaveAll() {
    const int depth = depth_;
    for (int i = 0; i < depth; ++i) Leave();
    return depth;
  }
  void EnterLevels(int depth) {
    for (int i = 0; i < depth; ++i) Enter();
  }

 private:
  CriticalSection section_;
  int depth_ = 0;  // read and written by the holder only
};

ProcessLock& TheProcessLock();

// Serialises opening, closing and enumeration, so that no context is
// destroyed while another thread enumerates or opens with it. Taken before
// the process lock, never after it.
CriticalSection& LifecycleLock();

template <class Lock>
class Locked {
 public:
  explicit Locked(Lock& lock) : lock_(lock) { lock_.Enter(); }
  ~Locked() { lock_.Leave(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Lock& lock_;
};

// Holds the process lock for a scope.
class ProcessLocked : public Locked<ProcessLock> {
 public:
  ProcessLocked() : Locked(TheProcessLock()) {}
};

// Lets go of the process lock for a scope (the calling thread must hold it).
class ProcessLockReleased {
 public:
  ProcessLockReleased() : depth_(TheProcessLock().LeaveAll()) {}
  ~ProcessLockReleased() { TheProcessLock().EnterLevels(depth_); }
  ProcessLockReleased(const ProcessLockReleased&) = delete;
  ProcessLockReleased& operator=(const ProcessLockReleased&) = delete;

 private:
  int depth_;
};

}  // namespace sdk

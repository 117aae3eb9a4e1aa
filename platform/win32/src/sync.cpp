// Critical sections, threads, waits, Sleep and mutexes (named ones shared
// between processes through a lock file per name).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb_host_end.h"  // usbcable::SetThreadInterruptFd
#include "platform/win32/src/internal.h"

namespace w32 {

namespace {

// Implements Win32 critical sections, threads, waits, sleeps and mutexes on pthreads, eventfd and
// flock. A thread made by CreateThread runs through a trampoline that publishes its id and exit
// state in a shared object, which waits then poll. Termination is cooperative: a flag and a
// readable descriptor ask the thread to stop, and it parks itself at the end of its next wait or
// sleep. A mutex is held first within the process, under the core's lock, and a named one then
// also through a file lock. Each thread lists the mutexes it owns, so ending or parking marks them
// abandoned and wakes waiters.
thread_local DWORD tlsThreadId = 0;

// Caches the kernel thread id, so the system call runs once per thread. The id is not 0, which
// lets 0 mean "not started" in ThreadObject and "no owner" in MutexCore.
DWORD CurrentTid() {
  if (!tlsThreadId) tlsThreadId = DWORD(::syscall(SYS_gettid));
  return tlsThreadId;
}

// ---- threads ------------------------------------------------------------------

struct ThreadObject : Object {
  ThreadObject() : Object(Kind::kThread) {
    pthread_mutex_init(&m, nullptr);
    InitMonotonicCond(&cv);
    interruptFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~ThreadObject() override {
    if (interruptFd >= 0) ::close(interruptFd);
    pthread_cond_destroy(&cv);
    pthread_mutex_destroy(&m);
  }
  pthread_mutex_t m;
  pthread_cond_t cv;
  pthread_t thread{};
  DWORD tid = 0;
  bool done = false;
  // Guarded by m, and set together with exitCode; it stops the trampoline from overwriting the
  // code given to TerminateThread.
  bool terminated = false;
  // Atomic because the thread itself polls it without taking m.
  std::atomic<bool> terminateRequested{false};
  int interruptFd = -1;  // readable once TerminateThread was called
  // Reported to callers only once done is set, so a terminate request alone does not make the exit
  // code visible.
  DWORD exitCode = STILL_ACTIVE;
  LPTHREAD_START_ROUTINE fn = nullptr;
  LPVOID arg = nullptr;
};

// The ThreadObject of the calling thread when CreateThread made it.
thread_local ThreadObject* tlsSelf = nullptr;

void* ThreadTrampoline(void* p) {
  // Takes over the reference that CreateThread put on the heap. The running thread thus keeps its
  // object alive even after its handles are closed.
  std::shared_ptr<ThreadObject> t = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(p));
  delete static_cast<std::shared_ptr<ThreadObject>*>(p);
  tlsSelf = t.get();
  usbcable::SetThreadInterruptFd(t->interruptFd);
  {
    PLock lock(&t->m);
    // CreateThread blocks until this id is set, so it must be published before the start routine
    // runs.
    t->tid = CurrentTid();
    pthread_cond_broadcast(&t->cv);
  }
  DWORD result = t->fn(t->arg);
  {
    PLock lock(&t->m);
    if (!t->terminated) t->exitCode = result;
    t->done = true;
    pthread_cond_broadcast(&t->cv);
  }
  // Withdraws the descriptor before t goes out of scope, since dropping the last reference closes
  // it.
  usbcable::SetThreadInterruptFd(-1);
  tlsSelf = nullptr;
  return nullptr;
}

// Waits run in short slices on threads that TerminateThread may end.
uint64_t SliceEnd(uint64_t deadline) {
  // Threads not made by CreateThread cannot be terminated here and sleep for the whole wait.
  // Others wake at least every 20 ms to check the flag: at time 1000 with a deadline of 5000, the
  // slice ends at 1020.
  if (!tlsSelf) return deadline;
  return std::min(deadline, MonotonicMs() + 20);
}

// ---- mutexes ------------------------------------------------------------------

struct MutexCore {
  MutexCore() {
    pthread_mutex_init(&m, nullptr);
    InitMonotonicCond(&cv);
  }
  ~MutexCore() {
    // Closing the descriptors also drops their file locks, which is how other processes learn that
    // this one no longer has the name open.
    if (lockFd >= 0) ::close(lockFd);
    if (refFd >= 0) ::close(refFd);
    pthread_cond_destroy(&cv);
    pthread_mutex_destroy(&m);
  }
  std::string name;
  int lockFd = -1;  // flock: the holder process; byte 0: '1' while held
  int refFd = -1;   // shared flock of every process that has the mutex open
  pthread_mutex_t m;
  pthread_cond_t cv;
  // Thread id of the holder, 0 when free. Together with count, acquiring and abandoned it is
  // guarded by m.
  DWORD owner = 0;
  uint32_t count = 0;
  bool acquiring = false;  // a thread of this process is taking the file lock
  bool abandoned = false;  // the last owner thread ended without releasing
};

struct MutexObject : Object {
  explicit MutexObject(std::shared_ptr<MutexCore> c) : Object(Kind::kMutex), core(std::move(c)) {}
  // Several handles, even from separate create and open calls, can share one core; ownership lives
  // there and not in the handle.
  std::shared_ptr<MutexCore> core;
};

struct Registry {
  std::mutex mu;
  // Weak references: the map finds a core in use but does not keep it, or its file locks, alive.
  std::map<std::string, std::weak_ptr<MutexCore>> byName;
};
Registry& registry() {
  // Allocated on first use and not deleted, so it stays valid for threads still running during
  // static destruction.
  static Registry* r = new Registry;
  return *r;
}

void SetMarker(int fd, char c) {
  if (::pwrite(fd, &c, 1, 0) != 1) {
    // The lock file is ours; a failing write only loses abandonment detection.
  }
}

// Mutexes owned by the current thread: abandoned when the thread ends.
struct OwnedList {
  std::vector<std::shared_ptr<MutexCore>> cores;
  ~OwnedList() { AbandonAll(); }
  // Frees each mutex the calling thread still owns, whatever its recursion count, and flags it so
  // that the next acquirer gets WAIT_ABANDONED. The flag informs this process; the marker left at
  // '1' informs the others.
  void AbandonAll() {
    DWORD me = CurrentTid();
    for (auto& c : cores) {
      PLock lock(&c->m);
      if (c->owner != me) continue;
      c->owner = 0;
      c->count = 0;
      c->abandoned = true;
      if (c->lockFd >= 0) ::flock(c->lockFd, LOCK_UN);  // the marker stays '1'
      pthread_cond_broadcast(&c->cv);
    }
    cores.clear();
  }
};
thread_local OwnedList tlsOwned;

// Processes share a named mutex only if they arrive at the same directory. With neither variable
// set, user id 1000 gets /tmp/win32-mutex-1000.
std::string MutexDirectory() {
  if (const char* d = std::getenv("WIN32_MUTEX_DIR"); d && *d) return d;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  return base + "/win32-mutex-" + std::to_string(::getuid());
}

// Turns a name of any length and characters into 16 hex digits, so separators in it cannot affect
// the file path. Processes must compute the same value to meet at the same files; the
// multiplication wraps modulo 2^64.
std::string NameHash(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Opens the lock files of a name.  *existed: another process has it open.
// create false: fails (nullptr) unless another process has it open.
std::shared_ptr<MutexCore> OpenNamedCore(const std::string& name, bool create, bool* existed) {
  std::string dir = MutexDirectory();
  ::mkdir(dir.c_str(), 0700);
  std::string base = dir + "/" + NameHash(name);
  int oflags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  auto core = std::make_shared<MutexCore>();
  core->name = name;
  core->refFd = ::open((base + ".ref").c_str(), oflags, 0600);
  core->lockFd = ::open((base + ".lock").c_str(), oflags, 0600);
  if (core->refFd < 0 || core->lockFd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrnoToWin32(errno));
    return nullptr;
  }
  int r;
  do {
    // Probes for other users: whoever has the name open holds a shared lock on this file, so
    // getting the exclusive one means nobody else does.
    r = ::flock(core->refFd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  bool alone = r == 0;
  if (alone) {
    if (!create) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;  // closing the files drops the lock
    }
    // Done while the exclusive lock is held, to clear a '1' left behind by a process that died as
    // owner.
    SetMarker(core->lockFd, '0');  // a new object: not abandoned
  }
  // Changes to the shared lock kept for the core's lifetime. A process that lost the probe waits
  // here until the winner has reset the marker and given up its exclusive lock.
  while (::flock(core->refFd, LOCK_SH) != 0 && errno == EINTR) {
  }
  *existed = !alone;
  return core;
}

// Takes the mutex in two stages: first against threads of this process through owner and
// acquiring, then, for a named one, against other processes through the lock file. Recursive entry
// by the owner only raises count and leaves the file alone.
DWORD AcquireMutex(const std::shared_ptr<MutexCore>& core, DWORD ms) {
  DWORD me = CurrentTid();
  uint64_t deadline = DeadlineAfter(ms);
  PLock lock(&core->m);
  if (core->owner == me) {
    ++core->count;
    return WAIT_OBJECT_0;
  }
  while (core->owner != 0 || core->acquiring) {
    if (TerminationRequested()) return WAIT_FAILED;
    CondWaitUntil(&core->cv, &core->m, SliceEnd(deadline));
    // Tests the state again before the clock, so a mutex freed right at the deadline is still
    // taken. A wait of 0 ms ends here as a timeout if the mutex is busy.
    if ((core->owner != 0 || core->acquiring) && MonotonicMs() >= deadline) return WAIT_TIMEOUT;
  }
  // Only a copy: the flag is cleared on success, so an attempt that times out leaves the news for
  // the next acquirer.
  bool abandoned = core->abandoned;
  if (core->lockFd >= 0) {
    // Reserves the core while m is released for the file lock. Without it a second thread could
    // pass flock too, because the lock belongs to the shared descriptor and not to a thread.
    core->acquiring = true;
    lock.Unlock();
    bool got = false;
    bool error = false;
    for (;;) {
      if (::flock(core->lockFd, LOCK_EX | LOCK_NB) == 0) {
        got = true;
        break;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error = true;
        break;
      }
      uint64_t now = MonotonicMs();
      if (now >= deadline || TerminationRequested()) break;
      // Polls, since a blocking flock could honour neither the deadline nor termination. Naps last
      // 2 ms at most, or 1 ms when only 1 ms remains.
      uint64_t nap = std::min<uint64_t>(2, deadline - now);
      timespec ts{0, long(nap) * 1000000};
      ::nanosleep(&ts, nullptr);
    }
    if (got) {
      char c = 0;
      // A '1' under a lock just obtained means the previous holder lost it without ReleaseMutex,
      // for example because its process died. Read it before writing our own '1'.
      if (::pread(core->lockFd, &c, 1, 0) == 1 && c == '1') abandoned = true;
      SetMarker(core->lockFd, '1');
    }
    lock.Lock();
    core->acquiring = false;
    if (!got) {
      // Threads held back by acquiring must be woken on failure as well, to make their own
      // attempt.
      pthread_cond_broadcast(&core->cv);
      if (error) {
        SetLastError(ErrnoToWin32(errno));
        return WAIT_FAILED;
      }
      return WAIT_TIMEOUT;
    }
  }
  core->owner = me;
  core->count = 1;
  core->abandoned = false;
  auto& owned = tlsOwned.cores;
  if (std::find(owned.begin(), owned.end(), core) == owned.end()) owned.push_back(core);
  // WAIT_ABANDONED still grants ownership, so the caller must release the mutex as usual.
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

DWORD WaitThread(ThreadObject& t, DWORD ms) {
  uint64_t deadline = DeadlineAfter(ms);
  PLock lock(&t.m);
  while (!t.done) {
    if (TerminationRequested()) return WAIT_FAILED;
    CondWaitUntil(&t.cv, &t.m, SliceEnd(deadline));
    if (!t.done && MonotonicMs() >= deadline) return WAIT_TIMEOUT;
  }
  return WAIT_OBJECT_0;
}

}  // namespace

bool TerminationRequested() { return tlsSelf && tlsSelf->terminateRequested.load(); }

void ParkIfTerminated() {
  ThreadObject* t = tlsSelf;
  if (!t || !t->terminateRequested.load()) return;
  // As on Windows the thread runs no further code of its own: the mutexes it
  // owns are abandoned and its handle is signalled.  It only waits for the
  // process to end.
  tlsOwned.AbandonAll();
  {
    PLock lock(&t->m);
    t->done = true;
    pthread_cond_broadcast(&t->cv);
  }
  for (;;) ::pause();
}

}  // namespace w32

using namespace w32;

extern "C" {

// ---- critical sections --------------------------------------------------------

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  auto* m = new pthread_mutex_t;
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  // Windows lets the owning thread enter a critical section again, which a default pthread mutex
  // does not promise.
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
  cs->DebugInfo = m;
  cs->LockCount = -1;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = 0;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  auto* m = static_cast<pthread_mutex_t*>(cs->DebugInfo);
  if (!m) return;
  pthread_mutex_destroy(m);
  delete m;
  // Makes a repeated delete a no-op.
  cs->DebugInfo = nullptr;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutex_lock(static_cast<pthread_mutex_t*>(cs->DebugInfo));
  // The bookkeeping fields are guarded by the mutex itself, so change them only while holding it.
  ++cs->RecursionCount;
  cs->OwningThread = reinterpret_cast<HANDLE>(uintptr_t(CurrentTid()));
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // Must come before the unlock; afterwards the next owner may already be writing these fields.
  if (--cs->RecursionCount == 0) cs->OwningThread = nullptr;
  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(cs->DebugInfo));
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (pthread_mutex_trylock(static_cast<pthread_mutex_t*>(cs->DebugInfo)) != 0) return FALSE;
  ++cs->RecursionCount;
  cs->OwningThread = reinterpret_cast<HANDLE>(uintptr_t(CurrentTid()));
  return TRUE;
}

// ---- threads --------------------------------------------------------------------

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId) {
  (void)lpThreadAttributes;
  (void)dwStackSize;  // the platform's default stack
  if (!lpStartAddress) return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  if (dwCreationFlags & CREATE_SUSPENDED) return Fail(ERROR_NOT_SUPPORTED, static_cast<HANDLE>(nullptr));
  auto t = std::make_shared<ThreadObject>();
  t->fn = lpStartAddress;
  t->arg = lpParameter;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins the thread; its end is observed through done and cv instead.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* arg = new std::shared_ptr<ThreadObject>(t);
  int rc = pthread_create(&t->thread, &attr, ThreadTrampoline, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The trampoline never ran, so the heap reference is still ours to delete.
    delete arg;
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HANDLE>(nullptr));
  }
  DWORD tid;
  {
    PLock lock(&t->m);
    while (t->tid == 0) pthread_cond_wait(&t->cv, &t->m);
    tid = t->tid;
  }
  if (lpThreadId) *lpThreadId = tid;
  return AddHandle(t);
}

DWORD WINAPI GetCurrentThreadId(void) { return CurrentTid(); }

DWORD WINAPI GetCurrentProcessId(void) { return DWORD(::getpid()); }

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto t = Lookup<ThreadObject>(hThread, Kind::kThread);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpExitCode) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  PLock lock(&t->m);
  *lpExitCode = t->done ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  auto t = Lookup<ThreadObject>(hThread, Kind::kThread);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // A thread cannot terminate itself through this call.
  if (t.get() == tlsSelf) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  PLock lock(&t->m);
  // The first request wins: a later call succeeds but leaves the exit code unchanged.
  if (t->done || t->terminated) return TRUE;
  t->terminated = true;
  t->exitCode = dwExitCode;
  t->terminateRequested = true;
  uint64_t one = 1;
  // Wakes a thread that polls the descriptor, as Sleep does. A thread in a condition wait notices
  // the flag at the end of its slice.
  if (::write(t->interruptFd, &one, sizeof one) != sizeof one) {
    // An eventfd write fails only on overflow: it is readable anyway.
  }
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto o = LookupHandle(hHandle);
  if (!o) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  DWORD r;
  switch (o->kind) {
    case Kind::kThread: r = WaitThread(static_cast<ThreadObject&>(*o), dwMilliseconds); break;
    case Kind::kMutex: r = AcquireMutex(static_cast<MutexObject&>(*o).core, dwMilliseconds); break;
    default: return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  }
  // Parking does not return, so a reference still held here would never be dropped.
  o.reset();
  // If a mutex was acquired just as termination was requested, parking abandons it again.
  ParkIfTerminated();
  return r;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (ThreadObject* self = tlsSelf) {
    // Sleeps on the thread's interrupt descriptor: TerminateThread wakes it.
    uint64_t deadline = MonotonicMs() + dwMilliseconds;
    for (;;) {
      uint64_t now = MonotonicMs();
      if (self->terminateRequested.load() || now >= deadline) break;
      // The timeout is capped at 1000000 ms to fit poll's int; the loop covers longer sleeps.
      pollfd p{self->interruptFd, POLLIN, 0};
      ::poll(&p, 1, int(std::min<uint64_t>(deadline - now, 1000000)));
    }
    if (dwMilliseconds == 0) sched_yield();
    ParkIfTerminated();
    return;
  }
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  timespec ts{time_t(dwMilliseconds / 1000), long(dwMilliseconds % 1000) * 1000000};
  // An interrupted nanosleep stores the remaining time back in ts, so signals do not lengthen the
  // sleep. 2500 ms starts as 2 s and 500000000 ns.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---- mutexes -----------------------------------------------------------------------

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName) {
  (void)lpMutexAttributes;
  std::shared_ptr<MutexCore> core;
  bool existed = false;
  if (!lpName || !*lpName) {
    core = std::make_shared<MutexCore>();
  } else {
    Registry& r = registry();
    // Held across lookup and opening, so two threads cannot build separate cores for one name.
    // Their file locks would compete as if they belonged to different processes.
    std::lock_guard<std::mutex> lock(r.mu);
    core = r.byName[lpName].lock();
    if (core) {
      existed = true;
    } else {
      core = OpenNamedCore(lpName, true, &existed);
      if (!core) return nullptr;
      r.byName[lpName] = core;
    }
  }
  HANDLE h = AddHandle(std::make_shared<MutexObject>(core));
  // Initial ownership applies only to a mutex created here; for an existing one the caller has to
  // wait.
  if (bInitialOwner && !existed) AcquireMutex(core, INFINITE);
  // Set last, because callers tell a new mutex from an existing one by this value and earlier
  // calls may change it.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// Finds the name in this process first, then among other processes, and never creates it.
HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName) {
  (void)dwDesiredAccess;
  (void)bInheritHandle;
  if (!lpName || !*lpName) return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto core = r.byName[lpName].lock();
  if (!core) {
    bool existed = false;
    core = OpenNamedCore(lpName, false, &existed);
    if (!core) return Fail(ERROR_FILE_NOT_FOUND, static_cast<HANDLE>(nullptr));
    r.byName[lpName] = core;
  }
  return AddHandle(std::make_shared<MutexObject>(core));
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto mo = Lookup<MutexObject>(hMutex, Kind::kMutex);
  if (!mo) return Fail(ERROR_INVALID_HANDLE, FALSE);
  auto& core = mo->core;
  DWORD me = CurrentTid();
  PLock lock(&core->m);
  if (core->owner != me) return Fail(ERROR_NOT_OWNER, FALSE);
  // Each successful wait needs its own release: after three acquisitions, only the third call
  // frees the mutex.
  if (--core->count == 0) {
    if (core->lockFd >= 0) {
      // Reset the marker while the file lock is still held, or the next process could read '1' and
      // report a false abandonment.
      SetMarker(core->lockFd, '0');
      ::flock(core->lockFd, LOCK_UN);
    }
    core->owner = 0;
    auto& owned = tlsOwned.cores;
    owned.erase(std::remove(owned.begin(), owned.end(), core), owned.end());
    pthread_cond_broadcast(&core->cv);
  }
  return TRUE;
}

}  // extern "C"

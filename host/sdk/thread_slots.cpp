/*
 * Ties calling threads to printer contexts through one global table, where a thread's id and its
 * context share an index. Attaching takes a slot and then opens that slot's context, and later
 * calls find it again by scanning for the caller's id. A context can stay in the table after its
 * thread id is gone, until the release of all contexts closes it. A background monitor walks the
 * same contexts under the process lock, so it never meets one half released by a holder of that
 * lock.
 */
#include "host/sdk/thread_slots.h"

#include <new>

#include "host/sdk/locks.h"

namespace sdk {
namespace {

constexpr DWORD kReleaseSettleMs = 50;
constexpr DWORD kMonitorPeriodMs = 200;
constexpr DWORD kMonitorStopSettleMs = 10;
constexpr DWORD kMonitorStopWaitMs = 10000;

// Created with the library and deleted with it, in this order.
ProcessLock g_processLock;
CriticalSection g_lifecycleLock;
ThreadSlotTable g_slots;

// A monitor still running when the library goes away must not outlive the
// locks it uses.
struct MonitorStopAtUnload {
  // Globals of one file are destroyed in reverse order of declaration, so this runs before the
  // table and the locks go.
  ~MonitorStopAtUnload() { StopMonitor(); }
} g_monitorStopAtUnload;

// One pass of the monitor, skipped when the process lock is busy.
void MonitorPass() {
  // Does not wait for the lock: StopMonitor can be called with it held and waits for this thread,
  // so blocking here would stall both until the timeout.
  if (!g_processLock.TryEnter()) return;
  for (auto& context : g_slots.contexts) {
    if (PrinterContext* c = context.load()) c->CheckSelectedPresent();
  }
  if (PrinterContext* first = g_slots.contexts[0].load()) first->DropVanishedDevices();
  g_processLock.Leave();
}

DWORD WINAPI MonitorThreadProc(LPVOID) {
  while (!g_slots.monitorStop) {
    MonitorPass();
    Sleep(kMonitorPeriodMs);
  }
  return 0;
}

}  // namespace

ProcessLock& TheProcessLock() { return g_processLock; }
CriticalSection& LifecycleLock() { return g_lifecycleLock; }

ThreadSlotTable::ThreadSlotTable() {
  for (auto& id : threadIds) id = kNoThread;
  for (auto& context : contexts) context = nullptr;
}

ThreadSlotTable& Slots() { return g_slots; }

int FindCallingThreadSlot() {
  const DWORD me = GetCurrentThreadId();
  const uint16_t count = g_slots.count;
  for (uint16_t i = 0; i < count; ++i) {
    if (g_slots.threadIds[i] == me) return i;
  }
  return -1;
}

PrinterContext* CallingContext() {
  const int slot = FindCallingThreadSlot();
  return slot < 0 ? nullptr : g_slots.contexts[slot].load();
}

// The lock is needed because finding a free entry and storing the id are two steps; two threads
// could otherwise take the same slot. With the initial count of 1, a second thread gets -1 while
// the first is attached.
int TakeThreadSlot() {
  const int slot = FindCallingThreadSlot();
  if (slot >= 0) return slot;
  const uint16_t count = g_slots.count;
  for (uint16_t i = 0; i < count; ++i) {
    if (g_slots.threadIds[i] == kNoThread) {
      g_slots.threadIds[i] = GetCurrentThreadId();
      return i;
    }
  }
  return -1;
}

int OpenSlotContext(uint16_t slot, SdkResultCode* rc) {
  PrinterContext* context = g_slots.contexts[slot];
  if (context == nullptr) {
    context = new (std::nothrow) PrinterContext;
    if (context == nullptr) {
      *rc = SDK_RC_NO_MEMORY;
      return 0;
    }
    g_slots.contexts[slot] = context;
  }
  // Slot 0's context serves as the enumerator for the other slots; while it does not exist, a
  // context enumerates for itself. If Open fails, the context stays in its slot and the next call
  // reuses it.
  PrinterContext* enumerator = g_slots.contexts[0];
  return context->Open(rc, enumerator != nullptr ? *enumerator : *context);
}

uint16_t AttachedSlotCount() {
  uint16_t attached = 0;
  for (const auto& id : g_slots.threadIds) {
    if (id != kNoThread) ++attached;
  }
  return attached;
}

int ReleaseAllContexts(SdkResultCode* rc) {
  Sleep(kReleaseSettleMs);
  const uint16_t count = g_slots.count;
  // All ids are checked before anything is closed, so a refusal leaves every context as it was.
  for (uint16_t i = 0; i < count; ++i) {
    if (g_slots.threadIds[i] != kNoThread) {
      *rc = SDK_RC_THREADS_ATTACHED;
      return 0;
    }
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Taken out of the table first, so CallingContext can no longer hand out a context that is
    // being closed.
    PrinterContext* context = g_slots.contexts[i].exchange(nullptr);
    if (context == nullptr) continue;
    // Published counting from 1, because 0 means that no slot is being released: slot 0 appears as
    // 1.
    PublishSlotBeingReleased(i + 1u);
    context->Close();
    PublishSlotBeingReleased(0);
    delete context;
    g_slots.threadIds[i] = kNoThread;
  }
  *rc = SDK_RC_OK;
  return 1;
}

void StartMonitor() {
  if (g_slots.monitor != nullptr) return;
  // Must be cleared before the thread starts, or the flag left by an earlier StopMonitor would end
  // its loop at once.
  g_slots.monitorStop = false;
  DWORD threadId = 0;
  g_slots.monitor = CreateThread(nullptr, 0, MonitorThreadProc, nullptr, 0, &threadId);
}

void StopMonitor() {
  g_slots.monitorStop = true;
  if (g_slots.monitor == nullptr) return;
  Sleep(kMonitorStopSettleMs);
  // The monitor reads the flag only between passes, so it may first finish a pass and a 200 ms
  // sleep.
  WaitForSingleObject(g_slots.monitor, kMonitorStopWaitMs);
  CloseHandle(g_slots.monitor);
  g_slots.monitor = nullptr;
}

}  // namespace sdk

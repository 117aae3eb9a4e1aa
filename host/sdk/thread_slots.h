// The process's table of thread slots: each attached thread owns the printer
// context of its slot. Thread ids and context pointers are read without the
// process lock by the exports of attached threads; they change only under it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "host/sdk/printer_context.h"

namespace sdk {

constexpr uint16_t kThreadSlots = PXRUSB_MAX_THREADS;
constexpr DWORD kNoThread = 0xFFFFFFFFu;

struct ThreadSlotTable {
  ThreadSlotTable();

  std::atomic<uint16_t> count{1};
  std::atomic<DWORD> threadIds[kThreadSlots];
  std::atomic<PrinterContext*> contexts[kThreadSlots];
  HANDLE monitor = nullptr;
  std::atomic<bool> monitorStop{false};
};

ThreadSlotTable& Slots();

// The calling thread's slot below the slot count, or -1.
int FindCallingThreadSlot();
// The calling thread's context when it is attached, else nullptr.
PrinterContext* CallingContext();
// Process lock held: the calling thread's slot, attaching it to the first
// free one when it has none; -1 when every slot is taken.
int TakeThreadSlot();
// Process lock held: creates the slot's context when it has none and opens it.
int OpenSlotContext(uint16_t slot, SdkResultCode* rc);
// Lifecycle and process lock held: closes and destroys every context unless a
// thread is still attached (1502).
int ReleaseAllContexts(SdkResultCode* rc);
uint16_t AttachedSlotCount();

// Process lock held.
void StartMonitor();
void StopMonitor();

}  // namespace sdk

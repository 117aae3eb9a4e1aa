#include "firmware/driver/irq_mask.h"

#include <cstdint>

#include "platform/cpu/cpu.h"
#include "platform/kernel/crt.h"

// Locked sections nest: only the outermost EnableIrq changes the mask, and
// it gives back the state the outermost DisableIrq found, so a section
// inside one that runs masked (a handler's acknowledge, a kernel lock) does
// not let interrupts in early.
namespace {
FW_RAM uint32_t g_ulIrqLockDepth;
FW_RAM uint32_t g_ulIrqMaskedBeforeLock;
}  // namespace

void DisableIrq() {
  const bool masked = CpuIrqMasked();
  CpuMaskIrq();
  if (g_ulIrqLockDepth++ == 0) g_ulIrqMaskedBeforeLock = masked;
}

void EnableIrq() {
  if (g_ulIrqLockDepth > 0 && --g_ulIrqLockDepth > 0) return;
  if (!g_ulIrqMaskedBeforeLock) CpuUnmaskIrq();
}

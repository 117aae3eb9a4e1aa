/*
 * Writes both KICK keys, first register before second, to unlock; zeros lock again.
 */
#include "firmware/driver/syscfg_regs.h"
#include "platform/cpu/bus.h"

void UnlockSyscfg() {
  board::RegWrite32(syscfg::kKick0, syscfg::kKick0Key);
  board::RegWrite32(syscfg::kKick1, syscfg::kKick1Key);
}

void LockSyscfg() {
  board::RegWrite32(syscfg::kKick0, 0);
  board::RegWrite32(syscfg::kKick1, 0);
}

// The processor's IRQ mask (CPSR I bit) around a locked section. Pairs nest;
// the outermost EnableIrq restores the mask the outermost DisableIrq found.
#pragma once

#include <cstdint>

void DisableIrq();
void EnableIrq();

// A read-modify-write of a 16-bit register with interrupts masked, so that
// an interrupt handler's write to the register cannot fall in between: the
// read's failure, else the write's result.
template <class Reader, class Writer>
int32_t ModifyWithIrqMasked(Reader read, Writer write, uint16_t set, uint16_t clear) {
  DisableIrq();
  uint16_t value = 0;
  int32_t result = read(&value);
  if (result == 0) result = write(static_cast<uint16_t>((value | set) & ~clear));
  EnableIrq();
  return result;
}

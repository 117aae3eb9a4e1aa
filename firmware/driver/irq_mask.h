// The processor's IRQ mask (CPSR I bit) around a locked section. Pairs nest;
// the outermost EnableIrq restores the mask the outermost DisableIrq found.
#pragma once

void DisableIrq();
void EnableIrq();

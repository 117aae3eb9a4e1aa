// Port: the abort checks that step machines run at every transition and the
// panel's dialogues run while they wait for a key.
#pragma once

#include <cstdint>

// The checks of an abort mask (its bits: firmware/mechanism/step_machine.h):
// 0, or the first failing check's value (-1 when it has none). The
// application defines it: what the checks read lives there.
int32_t SeqCheckAbort(uint32_t mask);

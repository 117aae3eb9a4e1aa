// The paper re-setup (model 5360): after the paper left the slitter's exit,
// the paper to its rest position, re-aligned, the ribbon registered.
#pragma once

#include <cstdint>

// 0 or -1 ("Rollback Flag   " 1).
int32_t SeqPaperResetup();

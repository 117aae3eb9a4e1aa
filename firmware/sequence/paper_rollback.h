// The paper rollback: after the operator confirms on the panel, the paper is
// wound back out of the paper path onto its roll.
#pragma once

#include <cstdint>

// Shows the text on the first panel line and waits for Enter or Clear:
// the key code, or 0 when the host closed the panel session or the wait was
// aborted first.
uint32_t RollbackPrompt(const char* text);
int32_t SeqPaperRollback(uint32_t mask);

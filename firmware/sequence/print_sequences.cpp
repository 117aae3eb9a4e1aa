#include "firmware/sequence/print_sequences.h"

#include "platform/kernel/crt.h"

FW_RAM uint16_t g_usJobPrintCount;
FW_RAM double g_dPrintCondB = 100.0;

int32_t SeqFeedAndCut(uint32_t, uint32_t) { return -1; }

#if !MODEL_5310
// No slit sequence runs yet: nothing follows the paper feed.
void SecondFeedStepperTick() {}
int32_t CheckSlitters() { return -1; }
int32_t SeqMoveSlitPinch(uint32_t, uint32_t) { return -1; }
#endif

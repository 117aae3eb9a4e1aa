#include "firmware/sequence/print_sequences.h"

#include "platform/kernel/crt.h"

FW_RAM uint16_t g_usJobPrintCount;
FW_RAM double g_dPrintCondB = 100.0;

#if !MODEL_5310
// No slit sequence runs yet: nothing follows the paper feed.
void SecondFeedStepperTick() {}
#endif

#include "firmware/sequence/print_sequences.h"

#include "platform/kernel/crt.h"

FW_RAM uint16_t g_usJobPrintCount;
FW_RAM double g_dPrintCondB = 100.0;

int32_t SeqFeedAndCut(uint32_t, uint32_t) { return -1; }

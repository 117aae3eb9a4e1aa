// The ribbon-ready flag, apart from the ribbon initial action: the condition
// monitor clears it and links without the sequences.
#include "firmware/sequence/ribbon_initial.h"
#include "platform/kernel/crt.h"

FW_RAM uint32_t g_ulRibbonReady;

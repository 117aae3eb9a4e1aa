#include "firmware/sequence/print_sequences.h"

#include "platform/kernel/crt.h"

FW_RAM uint16_t g_usJobPrintCount;
FW_RAM double g_dPrintCondB = 100.0;
FW_RAM uint32_t g_ulPageCounter;
FW_RAM uint8_t g_ucNextPanelPending;
#if !MODEL_5310
FW_RAM uint16_t g_usMinLeftSlitPos;
#endif

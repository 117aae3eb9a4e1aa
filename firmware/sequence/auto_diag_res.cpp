/*
 * Defines the storage for the self-diagnosis record and its running flag.
 */
#include "firmware/sequence/auto_diag_res.h"

#include "platform/kernel/crt.h"

FW_RAM SAutoDiagRes g_sAutoDiagResBuf;
FW_RAM uint8_t g_ucAutoDiagRunning;

#include "firmware/core/error_log.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CErrorLog, g_cErrorLog);

// The flash ring is not built yet: nothing is recorded.
int32_t CErrorLog::Write(uint32_t, uint32_t, uint32_t) { return -1; }

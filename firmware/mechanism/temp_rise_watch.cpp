/*
 * Stop does nothing but return -1, which callers have to expect.
 */
#include "firmware/mechanism/temp_rise_watch.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CTempRiseWatch, g_cTempRiseWatch);

int32_t CTempRiseWatch::Stop() { return -1; }

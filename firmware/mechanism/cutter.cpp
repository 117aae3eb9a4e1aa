#include "firmware/mechanism/cutter.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CCutter, g_cCutter);

// The cutter does not move yet: no traverse has a time.
SCutTimes CCutter::GetCutTimes() const { return SCutTimes{}; }
void CCutter::ClearCutTimes() {}

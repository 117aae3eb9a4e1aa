#include "firmware/mechanism/hproll.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CHProll, g_cHProll);

// The mechanism does not move yet: no transition has a time.
SHProllTimes CHProll::GetTransitionTimes() const { return SHProllTimes{}; }
void CHProll::ClearTransitionTimes() {}

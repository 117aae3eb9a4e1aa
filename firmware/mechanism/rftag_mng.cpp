#include "firmware/mechanism/rftag_mng.h"

#include "platform/kernel/crt.h"

FW_RAM CRftagMng* g_pRftagMng;

// No tag is read yet: nothing accepted, no prints known.
uint32_t CRftagMng::getRemaining() { return 0; }
uint32_t CRftagMng::isVerified() { return 0; }

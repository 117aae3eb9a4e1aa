#include "firmware/hostif/line_print.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CLinePrint, g_cLinePrint);
FW_RAM CLinePrint* g_pCurLinePrint;
FW_RAM volatile SLineIrqState g_sLineIrqState;

// No line is printed yet: there is no strobe to count.
void CLinePrint::OnLineInterrupt() {}

int32_t CLinePrint::Stop() { return -1; }

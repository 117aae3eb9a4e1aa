/*
 * Motor-free bodies for the non-5310 builds: Stop returns -1 and both times read zero.
 */
#include "firmware/mechanism/slit_pinch.h"

#include "platform/kernel/crt.h"

#if !MODEL_5310
FW_OBJECT(CSlitPinch, g_cSlitPinch);

int32_t CSlitPinch::Stop() { return -1; }
SSlitPinchTimes CSlitPinch::GetMoveTimes() const { return SSlitPinchTimes{}; }
void CSlitPinch::ClearMoveTimes() {}
#endif

#include "firmware/mechanism/slitter.h"

#include "platform/kernel/crt.h"

#if !MODEL_5310
FW_OBJECT(CSlitter, g_cSlitterL);
FW_OBJECT(CSlitter, g_cSlitterR);
FW_OBJECT(CSlitPinch, g_cSlitPinch);

// The slitters and the slit pinch do not move yet: nothing is measured.
SSlitterSpeeds CSlitter::GetMoveSpeeds() const { return SSlitterSpeeds{}; }
void CSlitter::ClearMoveSpeeds() {}
SSlitPinchTimes CSlitPinch::GetMoveTimes() const { return SSlitPinchTimes{}; }
void CSlitPinch::ClearMoveTimes() {}
#endif

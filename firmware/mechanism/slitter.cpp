/*
 * Both blade objects share bodies that move nothing: FreeMotor returns -1 and the speeds read
 * zero.
 */
#include "firmware/mechanism/slitter.h"

#include "platform/kernel/crt.h"

#if !MODEL_5310
FW_OBJECT(CSlitter, g_cSlitterL);
FW_OBJECT(CSlitter, g_cSlitterR);

int32_t CSlitter::FreeMotor() { return -1; }
SSlitterSpeeds CSlitter::GetMoveSpeeds() const { return SSlitterSpeeds{}; }
void CSlitter::ClearMoveSpeeds() {}
#endif

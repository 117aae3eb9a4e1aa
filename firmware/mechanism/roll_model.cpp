#include "firmware/mechanism/roll_model.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CRollModel, g_cRollModel6x8);
FW_OBJECT(CRollModel, g_cRollModel5x7);
FW_RAM CRollModel* g_pCurRollModel;

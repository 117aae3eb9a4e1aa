#include "firmware/mechanism/roll_model.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CRollModel, g_cRollModel6x8);
FW_OBJECT(CRollModel, g_cRollModel5x7);
FW_RAM CRollModel* g_pCurRollModel;

// No roll is modelled yet: both diameters read 0.
int32_t CRollModel::GetRollSize(uint32_t, uint32_t* size) {
  *size = 0;
  return 0;
}

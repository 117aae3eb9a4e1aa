// The ribbon roll models, one per media kind.
#pragma once

#include <cstdint>

class CRollModel {
 public:
  // Which 0: the supply roll's diameter, else the take-up roll's, in whole
  // millimetres.
  int32_t GetRollSize(uint32_t which, uint32_t* size);
};

extern CRollModel& g_cRollModel6x8;
extern CRollModel& g_cRollModel5x7;
// The current model.
extern CRollModel* g_pCurRollModel;

// The ribbon roll models, one per media kind.
#pragma once

class CRollModel {};

extern CRollModel& g_cRollModel6x8;
extern CRollModel& g_cRollModel5x7;
// The current model.
extern CRollModel* g_pCurRollModel;

#include "firmware/sequence/sequence_actions.h"

#include "firmware/app/event_mng.h"

// The sequences are not built yet.

int32_t ActionRibbonInitial() { return RefuseAction(kActionRibbonInitial); }
int32_t ActionPaperReload() { return RefuseAction(kActionPaperReload); }
int32_t ActionPaperEject() { return RefuseAction(kActionPaperEject); }
int32_t ActionPaperLoad() { return RefuseAction(kActionPaperLoad); }
int32_t ActionPaperPrecut() { return RefuseAction(kActionPaperPrecut); }
int32_t ActionPaperRollback() { return RefuseAction(kActionPaperRollback); }
int32_t ActionPrint() { return RefuseAction(kActionPrint); }
int32_t ActionHostPrintJob() { return RefuseAction(kActionHostPrintJob); }
int32_t ActionAutoRewind() { return RefuseAction(kActionAutoRewind); }
#if !MODEL_5310
int32_t ActionSlitterMove() { return RefuseAction(kActionSlitterMove); }
#endif

int32_t StopAllActuators() { return -1; }

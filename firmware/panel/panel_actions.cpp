#include "firmware/panel/panel_actions.h"

#include "firmware/app/event_mng.h"

// The service functions are not built yet.

int32_t ActionSystemReset() { return RefuseAction(kActionSystemReset); }
int32_t ActionServiceMenu() { return RefuseAction(kActionServiceMenu); }
int32_t ActionDataLoad() { return RefuseAction(kActionDataLoad); }
int32_t ActionThvAutoTuning() { return RefuseAction(kActionThvAutoTuning); }
int32_t ActionSelfDiagnosis() { return RefuseAction(kActionSelfDiagnosis); }
int32_t StartStatusPrint() { return 0; }
int32_t ActionColorSensorCalib() { return RefuseAction(kActionColorSensorCalib); }
int32_t ActionMechaInitialize() { return RefuseAction(kActionMechaInitialize); }
int32_t ActionLedBlink() { return RefuseAction(kActionLedBlink); }
int32_t ActionToneDataUpdate() { return RefuseAction(kActionToneDataUpdate); }
int32_t ActionToneCurveReset() { return RefuseAction(kActionToneCurveReset); }

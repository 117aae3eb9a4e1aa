// The self-diagnosis's common routines (its action body is in
// panel_actions.h).
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

class CAdSensor;
class CSettingValue;
struct SAutoDiagRes;

// Four 8-bit readings 100 ms apart, averaged into the byte: 0, or -1 at
// the first failed reading (the byte then stays 0).
int32_t DiagReadAdAverage(CAdSensor* sensor, uint8_t* byte);
// -1 when a key came within the time and it was Clear, else 0.
int32_t DiagWaitCancelKey(uint32_t ms);
// Until both front locks are open / closed, with the prompt on line 1 when
// asked; -1 on Clear.
int32_t DiagWaitCoverOpen(uint32_t prompt);
int32_t DiagWaitCoverClosed(uint32_t prompt);
// 1 when the sensor's level could be read and is the wanted one.
uint32_t IsBinarySensorState(CAdSensor* sensor, uint32_t wanted);
// The paper path empty / paper set up to the slitter entrance.
uint32_t IsPaperRemoved();
uint32_t IsPaperSet();
// The threshold from a sensor's group (threshold, low, high): set when the
// high reading lies more than 42 above the low one, else -1.
int32_t DiagCalibrateSensor(CSettingValue* setting, uint8_t* group);
#if !MODEL_5310
// A counting pattern in the bytes a run fills.
void FillAutoDiagResBufDebug(SAutoDiagRes* record);
#endif

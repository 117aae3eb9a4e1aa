// The finishing's parts as the shared sequences and the host's requests
// move and read them: the 5310 has no slitter, no pinch, no second feed and
// no waste, so each answers the neutral way.
#include "firmware/driver/ad_sensor.h"
#include "firmware/sequence/finishing.h"

int32_t SeqHomeFinishing(uint32_t) { return 0; }

bool IsFinishingWasteFull() { return false; }

void DriveSecondFeed(bool) {}

int32_t SeqLowerFinishingPinch(uint32_t) { return 0; }

int32_t SeqMoveFinishingBlades(int32_t, int32_t, uint32_t) { return 0; }

int32_t SeqHomeFinishingBlades(uint32_t) { return 0; }

int32_t SeqHomeFinishingBladesIfFiveInch(uint32_t) { return 0; }

bool AreFinishingBladesHome() { return true; }

void ResetFinishingWaste() {}

int32_t SeqClearFinishingWaste(uint32_t) { return 0; }

bool SlitsWithinBladeReach(int32_t, const SlitterCommandFromHost&) { return true; }

bool IsFinishingBladeAtSlit() { return false; }

void NoteCounterSetByHost(CCounter*, int32_t) {}

void GetFinishingMoveTimes(uint16_t*) {}

void ClearFinishingMoveTimes() {}

uint32_t PutSlitterMoveLog(uint8_t*, uint32_t) { return 0; }

uint8_t SlitterStateForHost(uint32_t) { return 3; }

void StoreSlitterMoveCommand(uint32_t, uint16_t, uint8_t, uint8_t, bool, bool) {}

CStpmtr2Ph* FinishingStepper() { return nullptr; }

// The barcode sensor.
uint32_t ModelAdSensors(CAdSensor** sensors) {
  sensors[0] = &g_AdBarcode;
  return 1;
}

// The finishing's parts as the shared sequences and the host's requests
// move and read them: the 5310 has no slitter, no pinch, no second feed and
// no waste, so each answers the neutral way; and what the backend registers
// with the layers below at start-up.
#include "firmware/driver/ad_sensor.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/model5310/ribbon_7000_mode.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/model_backend.h"

bool SlitsWithinBladeReach(int32_t, const SlitterCommandFromHost&) { return true; }

bool IsFinishingBladeAtSlit() { return false; }

void NoteCounterSetByHost(CCounter*, int32_t) {}

uint32_t PutSlitterMoveLog(uint8_t*, uint32_t) { return 0; }

uint8_t SlitterStateForHost(uint32_t) { return 3; }

void StoreSlitterMoveCommand(uint32_t, uint16_t, uint8_t, uint8_t, bool, bool) {}

CStpmtr2Ph* FinishingStepper() { return nullptr; }

// The barcode sensor.
uint32_t ModelAdSensors(CAdSensor** sensors) {
  sensors[0] = &g_AdBarcode;
  return 1;
}

namespace {

constexpr SRibbon7000Media kRibbon7000Media = {NoteRibbon7000Code, IsRibbon7000Media, Ribbon7000PrintCount,
                                               Ribbon7000RollModel};

// Nothing to move, nothing to sense: every part answers the neutral way.
constexpr SFinishingParts kCutFinishingParts = {
    [] {},
    [](uint32_t) { return int32_t{0}; },
    [](bool) {},
    [](uint32_t) { return int32_t{0}; },
    [](int32_t, int32_t, uint32_t) { return int32_t{0}; },
    [](uint32_t) { return int32_t{0}; },
    [](uint32_t) { return int32_t{0}; },
    [] { return true; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [] {},
    [](uint32_t) { return int32_t{0}; },
    [] { return false; },
    [](uint16_t*) {},
    [] {},
};

}  // namespace

void RegisterModelBackend() {
  RegisterFinishingParts(&kCutFinishingParts);
  RegisterRibbon7000Media(&kRibbon7000Media);
}

// The finishing parts' table the model's backend registered.
#include "firmware/sequence/finishing.h"
#include "platform/kernel/crt.h"

namespace {

FW_RAM const SFinishingParts* g_pFinishingParts;

}  // namespace

void RegisterFinishingParts(const SFinishingParts* parts) { g_pFinishingParts = parts; }

const SFinishingParts& FinishingParts() { return *g_pFinishingParts; }

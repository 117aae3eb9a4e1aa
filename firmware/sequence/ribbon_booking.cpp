#include "firmware/sequence/ribbon_booking.h"

#include "firmware/core/counter.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/mechanism/roll_model.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kPrintsPerSet = 2;

FW_RAM uint32_t g_ulStandingSetBooked;

}  // namespace

void BookPrintOnTag() {
  g_cRftagMng.decrementRemaining();
  UpdateRibbonTag(2);
}

void UpdateRibbonTag(uint32_t kind) {
  if (kind == 1 || kind == 2) g_cRftagMng.updateTag(kind - 1);
}

void RecordRemainingOnTag() {
  if (g_cRftagMng.isVerified() == 0) return;
  SRftagBlock blocks = {};
  g_cRftagMng.getBlockData(&blocks);
  const uint32_t pending = g_cRibbonHistory.GetPendingCount(&g_cRftagMng);
  const uint32_t on_tag = blocks.aulBlocks[kRftagBlockRemaining];
  const uint32_t kept = on_tag > pending ? on_tag - pending : 0;
  const uint32_t counted = g_cRftagMng.getRemaining();
  for (uint32_t missing = kept > counted ? kept - counted : 0; missing > 0; --missing) {
    if (g_cRftagMng.updateTag(1) == 0) return;
  }
}

void BookPanelOnRoll() {
  if (g_pCurRollModel == nullptr) return;
  g_pCurRollModel->ConsumePrint();
  g_pCurRollModel->CalcRemainingPercent();
}

void BookSkippedPanel() {
  BookPanelOnRoll();
  BookPrintOnTag();
  CounterByNumber(kCounterSkipped)->Increment();
  uint32_t occurred = 0;
  CCounter* occur = CounterByNumber(kCounterOccur);
  occur->Get(&occurred);
  if (occurred > 0) occur->Set(occurred - 1);
  RefreshStatusCounters();
}

void BookSkippedSet() {
  BookPanelOnRoll();
  for (uint32_t print = 0; print < kPrintsPerSet; ++print) BookPrintOnTag();
  CounterByNumber(kCounterSkipped)->Increment();
  RefreshStatusCounters();
}

void NoteStandingSetBooked() { g_ulStandingSetBooked = 1; }

bool TakeStandingSetBooked() {
  const bool booked = g_ulStandingSetBooked != 0;
  g_ulStandingSetBooked = 0;
  return booked;
}

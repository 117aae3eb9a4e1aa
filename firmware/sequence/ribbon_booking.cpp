/*
 * Keeps the ribbon's accounts in three places: the roll model gives up sets, the tag manager's
 * count gives up prints, and the counters follow what was skipped. The skip functions combine the
 * smaller bookings. Separately, one EEPROM word notes which set the ribbon stands at, and the
 * rewind hands its notes to the drive as waypoints, so that they are written while the ribbon
 * moves.
 */
#include "firmware/sequence/ribbon_booking.h"

#include "firmware/core/counter.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/mechanism/roll_model.h"

namespace {

// The note in one EEPROM word, written whole: the kind in the top two bits,
// the count below them.
constexpr uint32_t kKindShift = 14;
constexpr uint32_t kCountMask = (1u << kKindShift) - 1;

}  // namespace

void BookPrintOnTag() {
  g_cRftagMng.decrementRemaining();
  UpdateRibbonTag(2);
}

void BookPrintsDownTo(uint32_t count) {
  while (g_cRftagMng.getRemaining() > count) BookPrintOnTag();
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
  // With 100 on the tag and 2 pending, 98 are kept; a count of 95 then needs three updates. The
  // subtraction stops at 0, and a return of 0 from updateTag ends the loop early.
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
  // The guard keeps the unsigned value from wrapping below 0.
  if (occurred > 0) occur->Set(occurred - 1);
  RefreshStatusCounters();
}

void BookSkippedSet(uint32_t count) {
  BookPanelOnRoll();
  BookPrintsDownTo(count);
  CounterByNumber(kCounterSkipped)->Increment();
  RefreshStatusCounters();
}

void NoteRibbonSet(const SRibbonSet& set) {
  // Counts above 16383 are held at that value so that they cannot spill into the kind bits; kInUse
  // with 10 prints is stored as 0x800A.
  const uint32_t count = set.ulCountAfter < kCountMask ? set.ulCountAfter : kCountMask;
  const uint16_t word = static_cast<uint16_t>(static_cast<uint32_t>(set.eKind) << kKindShift | count);
  EepParamAt(kEepSlotRibbonSet)->Write(&word);
}

SRibbonSet NotedRibbonSet() {
  uint16_t word = 0;
  EepParamAt(kEepSlotRibbonSet)->Read(&word);
  const SRibbonSet noted = {static_cast<ERibbonSet>(word >> kKindShift), word & kCountMask};
  if (noted.ulCountAfter > g_cRftagMng.getRemaining()) return {ERibbonSet::kUnknown, 0};
  return noted;
}

void ForgetRibbonSet() { NoteRibbonSet({ERibbonSet::kUnknown, 0}); }

// Only a set in use whose yellow the sensor has left costs another set: a noted 10 becomes 8, and
// stays 10 in the other cases.
uint32_t CountAfterSetUp(const SRibbonSet& noted, bool on_the_yellow_it_stood_on) {
  if (noted.eKind != ERibbonSet::kInUse || on_the_yellow_it_stood_on) return noted.ulCountAfter;
  return CountAfterNextSet(noted.ulCountAfter);
}

// The waypoint holds only the address of the set, so the caller must keep the set alive until the
// drive is done.
SRibbonWaypoint NoteWhenPassed(uint32_t counts, const SRibbonSet* set) {
  return {counts, [](const void* noted) { NoteRibbonSet(*static_cast<const SRibbonSet*>(noted)); }, set};
}

int32_t SeqRibbonRewindToSetStart(const SRibbonSet (&back)[2], uint32_t mask) {
  if (g_pCurRollModel == nullptr) return -1;
  // On the yellow (a quarter of the set) the note is made half way through
  // it, seven eighths of a set back: at its edge the sensor may have left it
  // already, the drive's counts a little off the ribbon's length.
  const uint32_t set_lines = g_pCurRollModel->m_ulLinesPerPrint;
  uint32_t half_set = 0, into_yellow = 0;
  if (g_cRibbonDrive.LengthToEncoderCounts(set_lines / 2, &half_set) != 0 ||
      g_cRibbonDrive.LengthToEncoderCounts(set_lines - set_lines / 8, &into_yellow) != 0) {
    return -1;
  }
  // Nearest point first: with 1000 lines to a set, they lie 500 and 875 lines back.
  const SRibbonWaypoint points[] = {NoteWhenPassed(half_set, &back[0]), NoteWhenPassed(into_yellow, &back[1])};
  return SeqRibbonRewindToStart(3, mask, {points, 2});
}

// What the ribbon gives up, booked: the roll model's set, the prints on the
// tag's count (a write the tag missed kept in the ribbon history, one print
// a failed write) and the shared-panel counters. And where the ribbon stands
// among its sets, kept in EEPROM, so that a set-up after a kill or a power
// cut knows which set it gives up and what the count is after it.
#pragma once

#include <cstdint>

#include "firmware/mechanism/ribbon_seq.h"

// Prints a set of panels makes: two 6x4s, or one longer sheet.
constexpr uint32_t kPrintsPerSet = 2;
// The count once the next set is used up too.
constexpr uint32_t CountAfterNextSet(uint32_t count_after) {
  return count_after > kPrintsPerSet ? count_after - kPrintsPerSet : 0;
}

// Kind 1 or 2: the ribbon tag's count written back (kind 2 keeps a failed
// write in the ribbon history).
void UpdateRibbonTag(uint32_t kind);
// The tag's count, less the history's prints, made the prints counted down:
// each print it lacks is written, or kept in the history.
void RecordRemainingOnTag();
// One print counted down on the tag, and kept there.
void BookPrintOnTag();
// Prints counted down, each kept on the tag, until the count is `count`.
void BookPrintsDownTo(uint32_t count);
// One set of panels used up on the roll model.
void BookPanelOnRoll();
// The used panel given up, booked on the roll and on the tag.
void BookSkippedPanel();
// A set no print used given up (a set-up read its colours), booked on the
// roll and on the tag down to `count`.
void BookSkippedSet(uint32_t count);

// Where the colour sensor stands among the ribbon's sets, and the count once
// the set named is used up. A set-up gives up the set whose yellow it finds
// first: the set ahead; the set in use when the sensor is still on its
// yellow, else the next one.
enum class ERibbonSet : uint32_t {
  kUnknown,  // nothing noted (a new ribbon before its first set-up)
  kAhead,    // before or on the yellow of the next set to use
  kInUse,    // on the yellow of the set in use, or past it short of the next set
  kKept,     // before or near the start of a set whose yellow a 6x4 half used
};
struct SRibbonSet {
  ERibbonSet eKind;
  uint32_t ulCountAfter;
};
// Written before the ribbon moves where only the new note tells the set
// that a set-up after a stop gives up.
void NoteRibbonSet(const SRibbonSet& set);
// kUnknown when nothing is noted, or when the count after the set named is
// above the tag's count (a note no print on this ribbon wrote).
SRibbonSet NotedRibbonSet();
void ForgetRibbonSet();
// The count once a set-up gives up the set whose yellow it found:
// `on_the_yellow_it_stood_on` when the set-up found the yellow the sensor
// stood on.
uint32_t CountAfterSetUp(const SRibbonSet& noted, bool on_the_yellow_it_stood_on);
// A waypoint of a ribbon drive that notes `set` (which it points to) once
// passed.
SRibbonWaypoint NoteWhenPassed(uint32_t counts, const SRibbonSet* set);
// The rewind to the start of the set behind (SeqRibbonRewindToStart) from
// the next set's print start, the ribbon noted as it comes back: `back[0]`
// half a set back, in the set behind past its yellow, `back[1]` half way
// back through its yellow.
int32_t SeqRibbonRewindToSetStart(const SRibbonSet (&back)[2], uint32_t mask);

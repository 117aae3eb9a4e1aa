// What the ribbon gives up, booked: the roll model's set, the prints on the
// tag's count (a write the tag missed kept in the ribbon history, one print
// a failed write) and the shared-panel counters.
#pragma once

#include <cstdint>

// Kind 1 or 2: the ribbon tag's count written back (kind 2 keeps a failed
// write in the ribbon history).
void UpdateRibbonTag(uint32_t kind);
// The tag's count, less the history's prints, made the prints counted down:
// each print it lacks is written, or kept in the history.
void RecordRemainingOnTag();
// One print counted down on the tag, and kept there.
void BookPrintOnTag();
// One set of panels used up on the roll model.
void BookPanelOnRoll();
// The used panel given up, booked on the roll and on the tag.
void BookSkippedPanel();
// A set no print used given up (a set-up read its colours), booked on the
// roll and on the tag: both its prints.
void BookSkippedSet();

// A failed page gave up the set the ribbon stands on and booked it: the set
// the next set-up reads is that one, and costs nothing more. The set-up
// takes the note.
void NoteStandingSetBooked();
bool TakeStandingSetBooked();

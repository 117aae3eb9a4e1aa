// The ribbon initial action (action 0x0C): makes a newly inserted or
// disturbed ribbon ready. It checks the take-up, reads the tag, sets the
// print sizes for the media, notices a new ribbon by its tag UID, checks the
// media against the printer's print-size mode (offering a conversion on the
// remote panel), winds to a panel, measures the panel colours and the roll,
// and records that the ribbon is ready.
#pragma once

#include <cstdint>

// 1 after a complete set-up: the action then only re-checks the ribbon
// errors. The condition monitor clears it once the cover has been closed
// again.
extern uint32_t g_ulRibbonReady;

// ActionRibbonInitial is declared in sequence_actions.h.

// Line 1 := the text; a key within 100 ms: 1 Enter, -1 Clear, else 0.
int32_t MediaPrompt(const char* text);
// The prompts of 5-inch media in a 6-inch printer and of 6-inch media in a
// 5-inch printer. They return only when an abort check fails (its result);
// a conversion ends in a board reset.
int32_t FiveInchMediaScreens();
int32_t SixInchMediaScreens();
// Reports the status of a media-size error to the host without raising it.
void ShowIncorrectRibbonStatus();
// During a host panel session: status 0x35; else ShowIncorrectRibbonStatus.
void ShowMediaScreenStatus();
// The tag's UID into EEPROM parameter 216 when it differs there: a new
// ribbon, for which the old one's end seen ("IsDetected") is cleared.
void OverwriteRftagUidToEepromIfNeeded(uint32_t* changed);
// 1 for a ribbon whose UID the EEPROM did not hold (then stored).
uint32_t RibbonTagUidChanged();
// The print sizes of the current roll model's media.
int32_t SetupPrintSizesForMedia();
// 1 when a code of group 0x8100, 0x8120 or 0x8140 is set.
uint32_t AnyRibbonErrorSet();
// With the ribbon wound to the next panel: a rewind error (group 0x6100)
// becomes reported as 0x6080 too.
void RaiseRewindError2IfNeeded(uint32_t wound);
// After the ribbon end was seen on the ribbon in the printer (its tag
// accepted with the UID kept, or holding no print), a rewind error is the
// ribbon end (0x8123).
void RibbonEndFromRewindError();

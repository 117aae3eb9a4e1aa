// The print action: the first page of a host job taken, the head heated
// when the page asks for it, the ribbon pre-wound, the first cut made and
// the paper brought to the start of the first plane. Also what the other
// print sequences share: the shared-panel (pre-print) mode, the plane start
// offset, the feed with a ribbon-guide window, the milliseconds since a
// stamp and the panel line.
#pragma once

#include <cstdint>

struct SPrintPageRecord;

// 1 once the first page of a job was heated; the job's first page then
// does not heat again.
extern uint32_t g_ulPrintStartDone;
// When the current page started (us).
extern uint32_t g_ulPrintStartUs;

// The head page of the current queue, not taken into use.
SPrintPageRecord& HeadPageRecord();
// 0 and the head page taken into use, or -1 and null without a ready page.
int32_t TakeReadyPage(SPrintPageRecord** page);
// The same for a new sheet of the page, which a drop from now on lets finish.
int32_t TakePageForSheet(SPrintPageRecord** page);

// 0 no sharing, 1 this print starts a shared ribbon panel, 2 it completes
// one; for the head page.
uint32_t GetPrePrintMode();
// Signed lines from the print origin to where the plane starts.
int32_t CalcPlaneStartOffset(uint32_t plane);
// How far the paper goes beyond the plane start to be clear of the head.
uint32_t CalcPlaneBackLines(uint32_t plane);
uint32_t CalcPlaneBackSteps(uint32_t plane);

int32_t SeqPrintStart(uint32_t mask);
int32_t SeqRibbonPreWind(uint32_t wind, uint32_t mask);
int32_t SeqPaperToPrintPosition(uint32_t mask);
// A relative feed of `steps` (negative: back) with the ribbon guided while
// the paper passes from the window start to its end.
int32_t SeqFeedWithGuideWindow(int32_t steps, uint32_t count_mode, uint32_t profile, uint32_t window_start,
                               uint32_t window_end, uint32_t mask);

// The print log's times: milliseconds since a microsecond stamp.
uint32_t MsSinceUs(uint32_t start_us);
void ShowPanelLine(const char* text);

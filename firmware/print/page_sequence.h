// The page sequence: one sheet of a host job logged, cooled or heated,
// printed plane by plane, cut (with the chad cuts of a completed shared
// ribbon panel), slit or finished, counted and handed back to the print job
// controller; then the page end that books the ribbon panel or keeps its
// rest for the next print, and the decision whether the job goes on.
#pragma once

#include <cstdint>

struct SPageDataHeader;
struct SPrintPageRecord;
struct SPrintSizeRecord;

// The page as it was before its sheet printed: the record may be reused
// while the sheet leaves the printer.
struct SPageSnapshot {
  const SPageDataHeader* pHeader;
  uint32_t ulPrintMode;
  uint32_t ulMediaClass;
  const SPrintSizeRecord* pSize;
};
SPageSnapshot TakePageSnapshot(const SPrintPageRecord& page);

// Job decisions of DecideJobContinue.
constexpr uint32_t kJobNextPage = 0;
constexpr uint32_t kJobEndAfterPage = 1;
constexpr uint32_t kJobStopNow = 2;

// How far a sheet got on the ribbon set it prints on: not begun; its print
// booked, the ribbon on the set's yellow; or the ribbon wound on past it.
enum class ESheetOnRibbon : uint32_t { kNotBegun, kOnYellow, kPastYellow };

// `on_ribbon`: how far the sheet got, whatever follows.
int32_t SeqPrintHostPage(SPrintPageRecord* page, uint32_t positioned, ESheetOnRibbon* on_ribbon, uint32_t mask);
int32_t SeqCutPage(uint32_t positioned, uint32_t mask);
int32_t SeqFeedToCutPosition(uint32_t* position, uint32_t positioned, uint32_t mask);
int32_t SeqEndPagePanel(const SPageSnapshot& snapshot, uint32_t mask);
// The ribbon panel the last sheet printed on is used up: booked on the roll
// and, unless an earlier print on it was, on the ribbon's tag.
void BookUsedPanel();
void DecideKeepPanel(const SPageSnapshot& snapshot, uint32_t pre_printed, uint32_t* keep);
int32_t DecideJobContinue(uint32_t* decision, uint32_t mask);
// 0, -1 when a counter failed, -2 for a roll model without counters.
int32_t CountPrintedPage(const SPrintSizeRecord& size);
// 0, -1 the ribbon's end was found, -2 the check failed.
int32_t CheckRibbonNearEnd(uint32_t mask);
int32_t SeqVerifyRibbonEnd(uint32_t mask);

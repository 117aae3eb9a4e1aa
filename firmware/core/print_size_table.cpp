/*
 * Holds the print geometry for the two paper widths that have records and decides which of it the
 * rest of the firmware may use. The width mode and the restriction are the shared state:
 * SelectList and BuildSizeList turn them into the entry table, which the job search and the
 * longest-print query then read. The restriction has to be set before the mode, because it decides
 * how the mode is tested, and both before a list is built. Bank records are separate copies,
 * looked up by the mode alone.
 */
#include "firmware/core/print_size_table.h"

#include <cstring>

#include "firmware/core/host_pump.h"
#include "firmware/core/host_request_records.h"
#include "firmware/core/status_items.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CPrintSizeTable, g_cPrintSizeTable);
FW_RAM SPrintSizeRecord* g_pWorkingSizeRecord;

namespace {

FW_RAM SMediaSizeList g_sMediaSizeList;

constexpr uint32_t kShortestPrint = 1240;
constexpr uint32_t kGapLines = 12;
constexpr uint32_t kRestrictionHostJobs = 1;
constexpr uint32_t kFirstMode = 3;
constexpr uint32_t kLastMode = 6;

// A record of a paper width: 93 front dummy lines (45 for the overcoat),
// 112 rear, the print length and its two cuts 18 lines in from each end.
constexpr SPrintSizeRecord MakeRecord(uint32_t kind, uint32_t width, uint32_t length) {
  // Zeroing first leaves the 34 unused cut positions at 0.
  SPrintSizeRecord r = {};
  r.aulWords[kSizeWordKind] = kind;
  for (uint32_t plane = 0; plane < 3; ++plane) r.aulWords[kSizeWordFrontDummy + plane] = 93;
  r.aulWords[kSizeWordFrontDummy + 3] = 45;
  for (uint32_t plane = 0; plane < 4; ++plane) r.aulWords[kSizeWordRearDummy + plane] = 112;
  r.aulWords[kSizeWordWidth] = width;
  r.aulWords[kSizeWordLength] = length;
  r.aulWords[kSizeWordWidth2] = width;
  r.aulWords[kSizeWordLength2] = length;
  r.aulWords[kSizeWordWidth3] = width;
  r.aulWords[kSizeWordCuts] = 18;
  r.aulWords[kSizeWordCuts + 1] = length - 18;
  r.aulWords[kSizeWordCutCount] = 2;
  r.aulWords[kSizeWordBanks] = 1;
  for (uint32_t k = 0; k < 3; ++k) r.aulWords[kSizeWordMargin + k] = 30;
  r.aulWords[kSizeWordMaxWidth] = width;
  r.aulWords[kSizeWordMaxBankLength] = 2492;
  r.aulWords[kSizeWordMaxLength] = 6102;
  return r;
}

constexpr SPrintSizeRecord kRecord6Inch = MakeRecord(2, 1844, 2434);
constexpr SPrintSizeRecord kRecord5Inch = MakeRecord(1, 1548, 2140);

// The base record of each mode, then each mode's working record per bank.
enum { kBase6Inch, kBase5Inch, kBank0Of6Inch, kBank1Of6Inch, kBank0Of5Inch, kBank1Of5Inch, kRecordCount };
// The order must follow the enum, and the two bank records of a mode must stay adjacent, since
// GetBankRecord adds the bank number to the first. They live in RAM because WriteRearDummyLines
// changes them.
FW_RAM SPrintSizeRecord g_asPrintSizeRecords[kRecordCount] = {kRecord6Inch, kRecord5Inch, kRecord6Inch,
                                                              kRecord6Inch, kRecord5Inch, kRecord5Inch};
FW_RAM SPrintSizeRecord* g_pCurrentSizeList;
FW_RAM SPrintSizeRecord* g_pLatchedSizeList;

// The media-size list the host reads.
constexpr uint8_t kHostKind6Inch = 6;
constexpr uint8_t kHostKind5Inch = 3;
constexpr uint8_t kWidthClass6Inch = 4;
constexpr uint8_t kWidthClass5Inch = 3;

}  // namespace

SMediaSizeList* GetSizeListRecord() { return &g_sMediaSizeList; }

SPrintSizeRecord* BaseRecordOf(uint32_t mode) {
  if (mode == kWidthMode6Inch) return &g_asPrintSizeRecords[kBase6Inch];
  if (mode == kWidthMode5Inch) return &g_asPrintSizeRecords[kBase5Inch];
  return nullptr;
}

bool PrintSizeHasRoomForNext(const SPrintSizeRecord& record) {
  // The sum is made in 64 bits so that a huge length cannot wrap and seem to fit. With a bank
  // length of 2492, a print of 1240 lines just fits (1240 + 1252 = 2492), while one of 2434 needs
  // 3686 and does not.
  return uint64_t{record.aulWords[kSizeWordMaxBankLength]} >=
         uint64_t{record.aulWords[kSizeWordLength]} + kShortestPrint + kGapLines;
}

uint32_t PrintSizeMinLength(const SPrintSizeRecord& record) {
  const uint32_t length = record.aulWords[kSizeWordLength];
  return length < kShortestPrint ? kShortestPrint : length;
}

// The job controller's working record starts as the mode-4 base record: the
// ribbon set-up winds by it before any page came.
CPrintSizeTable::CPrintSizeTable() : m_usWidthMode(0), m_usRestriction(0), m_apEntries{} {
  g_pWorkingSizeRecord = &g_asPrintSizeRecords[kBase6Inch];
}

int32_t CPrintSizeTable::SetModeRaw(uint32_t mode) {
  m_usWidthMode = static_cast<uint16_t>(mode);
  return 0;
}

int32_t CPrintSizeTable::SetWidthMode(uint16_t mode) {
  // Cleared before the tests, so that each failing return below leaves no stale mode behind.
  m_usWidthMode = 0;
  // Without host jobs any mode is taken, even one outside 3 to 6.
  if (m_usRestriction == 0) {
    m_usWidthMode = mode;
    return 0;
  }
  if (m_usRestriction != kRestrictionHostJobs) return -2;
  // Modes 3 and 5 pass this test but have no records, so the lists built from them stay empty.
  if (mode < kFirstMode || mode > kLastMode) return -3;
  m_usWidthMode = mode;
  return 0;
}

int32_t CPrintSizeTable::SetRestriction(uint32_t restriction) {
  // Only the value is stored; the entry table and the host's list follow at the next SelectList or
  // BuildSizeList.
  m_usRestriction = static_cast<uint16_t>(restriction);
  return 0;
}

int32_t CPrintSizeTable::SelectList() {
  // With all entries null, FindSizeForJob returns -1 and GetMaxLength returns 0. That is the
  // outcome when host jobs are not allowed or the mode has no record; g_pCurrentSizeList then
  // keeps its earlier value.
  for (SPrintSizeRecord*& entry : m_apEntries) entry = nullptr;
  if (m_usRestriction != kRestrictionHostJobs) return 0;
  SPrintSizeRecord* base = BaseRecordOf(m_usWidthMode);
  if (base != nullptr) g_pCurrentSizeList = m_apEntries[0] = base;
  return 0;
}

int32_t CPrintSizeTable::BuildSizeList() {
  SMediaSizeList& list = *GetSizeListRecord();
  // Set to 0 first because the clearing loop at the end starts from this count: it wipes entries 1
  // to 9 when a base record was found, and all ten otherwise.
  list.ucEntries = 0;
  if (m_usRestriction == kRestrictionHostJobs) {
    SPrintSizeRecord* base = BaseRecordOf(m_usWidthMode);
    list.ucWidthClass = 0;
    if (base != nullptr) {
      const bool sixInch = m_usWidthMode == kWidthMode6Inch;
      list.ucWidthClass = sixInch ? kWidthClass6Inch : kWidthClass5Inch;
      list.ucEntries = 1;
      // The entry table is filled here as well, so a job can be matched against the list just
      // built without a call of SelectList.
      g_pCurrentSizeList = m_apEntries[0] = base;
      SMediaSizeEntry& entry = list.asEntries[0];
      entry.ucHostKind = sixInch ? kHostKind6Inch : kHostKind5Inch;
      entry.usLargestWidth = static_cast<uint16_t>(base->aulWords[kSizeWordMaxWidth]);
      entry.usLargestBankLength = static_cast<uint16_t>(base->aulWords[kSizeWordMaxBankLength]);
      entry.usLargestLength = static_cast<uint16_t>(base->aulWords[kSizeWordMaxLength]);
      entry.aucZero[0] = 0;
      entry.aucZero[1] = 0;
    }
  } else {
    // The width class keeps its value in this branch; just the flag and the entries are cleared.
    list.ucListFlag = 0;
  }
  for (uint32_t i = list.ucEntries; i < kMediaSizeEntries; ++i) {
    SMediaSizeEntry& entry = list.asEntries[i];
    entry.ucHostKind = 0;
    entry.usLargestWidth = 0;
    entry.usLargestBankLength = 0;
    entry.usLargestLength = 0;
    std::memset(entry.aucZero, 0, sizeof entry.aucZero);
  }
  // Queued last, once the list is complete, and its result becomes the method's own.
  return QueueReplyCode(kReplyMediaNotice);
}

// Jobs are full width: the line printer addresses a page's lines by the
// record's width.
int32_t CPrintSizeTable::FindSizeForJob(SPrintSizeRecord** record) {
  // Zero start values cannot match: a height of 0 is refused and records with a maximum width of 0
  // are skipped.
  uint32_t width = 0, height = 0;
  GetPrintJobSize(&width, &height);
  for (SPrintSizeRecord* entry : m_apEntries) {
    if (entry == nullptr) continue;
    const uint32_t maxWidth = entry->aulWords[kSizeWordMaxWidth];
    const uint32_t maxLength = entry->aulWords[kSizeWordMaxLength];
    if (maxWidth == 0 || maxLength == 0) continue;
    // The width must be equal but the length only has to fit: in 6-inch mode 1844 by 6102 is
    // found, 1844 by 6103 is not. The record pointer is left untouched when nothing matches.
    if (width == maxWidth && height != 0 && height <= maxLength) {
      *record = entry;
      return 0;
    }
  }
  return -1;
}

int32_t CPrintSizeTable::GetWidthMode(uint32_t* mode) {
  *mode = m_usWidthMode;
  return 0;
}

int32_t CPrintSizeTable::GetBankRecord(uint16_t bank, SPrintSizeRecord** record) {
  if (bank > 1) return -1;
  if (m_usWidthMode == kWidthMode6Inch) {
    *record = &g_asPrintSizeRecords[kBank0Of6Inch + bank];
  } else if (m_usWidthMode == kWidthMode5Inch) {
    *record = &g_asPrintSizeRecords[kBank0Of5Inch + bank];
  } else {
    return -1;
  }
  return 0;
}

uint32_t CPrintSizeTable::GetMaxLength() const {
  uint32_t longest = 0;
  for (const SPrintSizeRecord* entry : m_apEntries) {
    if (entry == nullptr) continue;
    // The margin is word 53, 30 lines as built: 2434 + 30 gives 2464 for the 6-inch record, 2140 +
    // 30 gives 2170 for the 5-inch.
    const uint32_t length = entry->aulWords[kSizeWordLength] + entry->aulWords[kSizeWordMargin + 1];
    if (length > longest) longest = length;
  }
  return longest;
}

int32_t CPrintSizeTable::HoldCurrentList() {
  g_pLatchedSizeList = g_pCurrentSizeList;
  return 0;
}

// Compares the pointers, not the contents, so a change of rear dummy lines does not count as a new
// list.
int32_t CPrintSizeTable::IsCurrentListLatched() { return g_pLatchedSizeList == g_pCurrentSizeList ? 0 : -1; }

void CPrintSizeTable::WriteRearDummyLines(const uint32_t lines[4]) {
  // Covers the base records and the bank copies alike, so a later change of mode or bank finds the
  // same values.
  for (SPrintSizeRecord& record : g_asPrintSizeRecords) {
    for (uint32_t plane = 0; plane < 4; ++plane) record.aulWords[kSizeWordRearDummy + plane] = lines[plane];
  }
}

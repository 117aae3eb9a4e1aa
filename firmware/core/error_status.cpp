/*
 * Keeps the active error codes in a bitmap and turns the lowest active group into the panel line
 * and the host status items. Raising a code sets its bit, finds its table row and logs it;
 * clearing works on one code, one group or a range of groups. After construction every change goes
 * through WriteGroup, which keeps two summary levels in step so that the first active group is
 * found without a scan. UpdateStatusLine publishes the state and must be called separately, as
 * raising and clearing do not refresh the display.
 */
#include "firmware/core/error_status.h"

#include "firmware/core/error_log.h"
#include "firmware/core/lcd.h"
#include "firmware/core/ready_text.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/error_report.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CErrorStatus, g_cErrorStatus);

namespace {

constexpr uint32_t kEndCode = 0xFFFFFFFF;
constexpr uint32_t kLastCode = 0xFFFF;
constexpr uint16_t kTextLength = 16;
constexpr uint16_t kNumberColumn = 14;
constexpr uint32_t kStatusCodeError = 0x11;
constexpr uint32_t kStatusCodeReady = 0x00;

// Shown for an active group that holds no listed code: a control error, so
// the fault stops the printer instead of leaving it ready.
constexpr uint32_t kUnlistedGroupStatus = 0x010000;
constexpr char kControlErrorText[] = "Control Error   ";
constexpr char kNoNumber[] = "  ";

// The upper 11 bits of the 16-bit code pick the group and the low 5 the bit: 0x5023 is bit 3 of
// group 0x281. The mask keeps the group below 2048.
uint32_t Group(uint32_t code) { return (code & 0xFFFF) >> 5; }
uint32_t Bit(uint32_t code) { return 1u << (code & 31); }
// Status 0x050203 splits into group 5 and detail 2; the low byte is dropped.
uint32_t StatusGroup(uint32_t status) { return status >> 16 & 0xFF; }
uint32_t StatusDetail(uint32_t status) { return status >> 8 & 0xFF; }

}  // namespace

CErrorStatus::CErrorStatus() : m_ulBits{}, m_ulGroupsSet{}, m_ullWordsSet(0), m_ulGroup(0), m_ulDetail(0) {}

int32_t CErrorStatus::Raise(uint32_t code, uint32_t arg, uint32_t flag) {
  uint32_t group_was_set = 0;
  // Must be read before the bit is set, since afterwards the group would read as set in every
  // case.
  IsGroupSet(code, &group_was_set);
  const int32_t result = SetAndLog(code, arg, flag);
  // A recorded-only event does not stay active unless its group already was.
  if (result == 0 && flag == 1 && !group_was_set) ClearGroup(code);
  return result;
}

int32_t CErrorStatus::SetAndLog(uint32_t code, uint32_t arg, uint32_t flag) {
  uint32_t set = 0;
  IsCodeSet(code, &set);
  // A code that is already active is not logged again.
  if (set) return 0;
  // The bit goes in before the lookup, so a code without a table row returns -1 and yet stays
  // active.
  WriteGroup(Group(code), m_ulBits[Group(code)] | Bit(code));
  SErrorTableEntry entry;
  if (LookUp(code, &entry) != 0) return -1;
  // The flash log reports no failure of its own: the raise stands either way.
  if (entry.ulStatus != 0) g_cErrorLog.Write(entry.ulStatus, arg, flag);
  return 0;
}

int32_t CErrorStatus::ClearGroup(uint32_t code) {
  WriteGroup(Group(code), 0);
  return 0;
}

int32_t CErrorStatus::ClearCode(uint32_t code) {
  WriteGroup(Group(code), m_ulBits[Group(code)] & ~Bit(code));
  return 0;
}

int32_t CErrorStatus::IsGroupSet(uint32_t code, uint32_t* set) {
  *set = m_ulBits[Group(code)] != 0 ? 1 : 0;
  return 0;
}

int32_t CErrorStatus::IsCodeSet(uint32_t code, uint32_t* set) {
  *set = (m_ulBits[Group(code)] & Bit(code)) != 0 ? 1 : 0;
  return 0;
}

void CErrorStatus::WriteGroup(uint32_t g, uint32_t bits) {
  m_ulBits[g] = bits;
  // Group 0x281 is bit 1 of summary word 20, and that word is bit 20 of m_ullWordsSet.
  const uint32_t word = g >> 5;
  const uint32_t bit = 1u << (g & 31);
  if (bits != 0) {
    m_ulGroupsSet[word] |= bit;
  } else {
    m_ulGroupsSet[word] &= ~bit;
  }
  const uint64_t word_bit = uint64_t{1} << word;
  // Tested after the group's bit has changed, so the word's bit falls only when its last group
  // empties.
  if (m_ulGroupsSet[word] != 0) {
    m_ullWordsSet |= word_bit;
  } else {
    m_ullWordsSet &= ~word_bit;
  }
}

uint32_t CErrorStatus::FirstSetGroup() const {
  if (m_ullWordsSet == 0) return kGroups;
  // The ctz builtins are undefined for 0: the check above covers this one, and WriteGroup, which
  // marks only non-zero words, covers the next.
  const uint32_t word = static_cast<uint32_t>(__builtin_ctzll(m_ullWordsSet));
  return word << 5 | static_cast<uint32_t>(__builtin_ctz(m_ulGroupsSet[word]));
}

int32_t CErrorStatus::GetFirstGroup(uint32_t* code) {
  const uint32_t g = FirstSetGroup();
  if (g == kGroups) {
    *code = 0xFFFFFFFF;
    return -1;
  }
  *code = g << 5;
  return 0;
}

int32_t CErrorStatus::GetFirstCode(uint32_t* code) {
  const uint32_t g = FirstSetGroup();
  if (g == kGroups) {
    *code = 0xFFFFFFFF;
    return -1;
  }
  *code = g << 5 | static_cast<uint32_t>(__builtin_ctz(m_ulBits[g]));
  return 0;
}

int32_t CErrorStatus::LookUp(uint32_t code, SErrorTableEntry* entry) {
  // A search for kEndCode stops at the end row without a match; LookUpGroup uses this to get the
  // blank entry, whose text pointers are null.
  for (const SErrorTableEntry* row = g_ErrorTable; row->ulCode != kEndCode; ++row) {
    if (row->ulCode == code) {
      *entry = *row;
      return 0;
    }
  }
  *entry = SErrorTableEntry{0, 0, kClassNone, nullptr, nullptr};
  return -1;
}

// The row that shows an active group: the group base's row (the base of
// every group that holds a listed code is listed); a group without one, a
// control error.
int32_t CErrorStatus::LookUpGroup(uint32_t group_code, SErrorTableEntry* entry) {
  uint32_t active = 0;
  // Group() masks to 16 bits, so without this check the 0xFFFFFFFF from GetFirstGroup would be
  // read as group 2047.
  if (group_code <= kLastCode) IsGroupSet(group_code, &active);
  if (!active) {
    LookUp(kEndCode, entry);
    return -1;
  }
  if (LookUp(group_code, entry) == 0) return 0;
  *entry = SErrorTableEntry{group_code & ~31u, kUnlistedGroupStatus, kClassControl, kControlErrorText, kNoNumber};
  return 0;
}

void CErrorStatus::ShowReadyText() { g_cLcd.WriteText(LoadedMediaReadyText(), 0, kTextLength); }

int32_t CErrorStatus::UpdateStatusLine() {
  if (CurrentReadyState() == EReadyState::kIdle) {
    m_ulGroup = 0;
    m_ulDetail = 0;
    ShowReadyText();
    SetStatusItem(kStatusItemPrinterStatus, kStatusCodeReady, 0);
    SetStatusItem(kStatusItemErrorGroup, 0, 0);
    SetStatusItem(kStatusItemErrorDetail, 0, 0);
    return NotifyStatusChange();
  }
  if (CurrentReadyState() == EReadyState::kJobOpen) {
    // A job is open: its own status code stays.
    m_ulGroup = 0;
    m_ulDetail = 0;
    SetStatusItem(kStatusItemErrorGroup, 0, 0);
    SetStatusItem(kStatusItemErrorDetail, 0, 0);
    return NotifyStatusChange();
  }
  uint32_t group_code = 0;
  GetFirstGroup(&group_code);
  SErrorTableEntry entry;
  // With no active group the lookup fails here, and the panel and status items keep what they
  // showed.
  if (LookUpGroup(group_code, &entry) != 0) return -1;
  m_ulGroup = StatusGroup(entry.ulStatus);
  m_ulDetail = StatusDetail(entry.ulStatus);
  g_cLcd.WriteText(entry.pszText, 0, kTextLength);
  // Overwrites the last two columns, so it has to follow the text: the jam line then ends in "02",
  // for example.
  if (entry.pszNumber[0] != ' ' && entry.pszNumber[1] != ' ') g_cLcd.WriteText(entry.pszNumber, kNumberColumn, 2);
  SetStatusItem(kStatusItemPrinterStatus, kStatusCodeError, 0);
  SetStatusItem(kStatusItemErrorGroup, m_ulGroup, 0);
  SetStatusItem(kStatusItemErrorDetail, m_ulDetail, 0);
  return NotifyStatusChange();
}

// Both ends are inclusive and widen to whole groups: 0x5000 to 0x5FFF clears groups 0x280 to
// 0x2FF.
int32_t CErrorStatus::ClearGroups(uint32_t first_code, uint32_t last_code) {
  for (uint32_t g = Group(first_code); g <= Group(last_code); ++g) WriteGroup(g, 0);
  return 0;
}

int32_t CErrorStatus::ClearPaperJamErrors() {
  ClearGroups(0x5000, 0x5FFF);
  return ClearGroups(0x7000, 0x7FFF);
}

int32_t CErrorStatus::ClearRibbonAndMediaErrors() {
  // The 0x8000 range also holds the paper, cover and trim tray codes, so those are cleared as
  // well.
  ClearGroups(0x6000, 0x6FFF);
  return ClearGroups(0x8000, 0x8FFF);
}

int32_t CErrorStatus::ClearRibbonErrors() {
  int32_t result = 0;
  // Names single groups instead of a range, so paper and cover errors among the 0x8000 codes stay
  // active.
  for (uint32_t code : {0x6000u, 0x6100u, 0x8100u, 0x8120u, 0x8140u, 0x6080u}) result = ClearGroup(code);
  return result;
}

// Flag 0 leaves the code active after it is logged.
int32_t RaiseErrorCode(uint32_t code) { return g_cErrorStatus.Raise(code, 0, 0); }

bool IsErrorGroupSet(uint32_t code) {
  uint32_t set = 0;
  g_cErrorStatus.IsGroupSet(code, &set);
  return set != 0;
}

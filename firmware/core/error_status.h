// The error status: one bit per 16-bit error code, in groups of 32 (a word
// of the bitmap); the lowest active group decides the printer state.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

// A row of the error table.
struct SErrorTableEntry {
  uint32_t ulCode;
  uint32_t ulStatus;      // host status code 0xGGMMmm
  uint32_t ulClass;       // state class 0..10
  const char* pszText;    // first panel line, 16 characters
  const char* pszNumber;  // 2 characters, or two blanks for none
};

// State classes of the error table.
enum EErrorClass : uint32_t {
  kClassControl = 0,
  kClassMecha = 1,
  kClassHeadVoltage = 2,
  kClassJam = 3,
  kClassPaper = 4,
  kClassRibbonError = 5,
  kClassIncorrectRibbon = 6,
  kClassNoRibbon = 7,
  kClassCoverCloseError = 8,
  kClassCoverOpen = 9,
  kClassTrimTrayFull = 10,
  kClassNone = 0xFFFFFFFF,
};

// The table, ended by a row of all ones.
constexpr uint32_t kErrorTableRows = kModel5310 ? 148 : 209;
extern const SErrorTableEntry* const g_ErrorTable;

// Which ready state the printer's state machine is in, as the status line
// tells them apart (firmware/core/action_queue.cpp).
enum class EReadyState { kIdle, kJobOpen, kNotReady };
EReadyState CurrentReadyState();

class CErrorStatus {
 public:
  CErrorStatus();
  int32_t Raise(uint32_t code, uint32_t arg, uint32_t flag);
  int32_t SetAndLog(uint32_t code, uint32_t arg, uint32_t flag);
  int32_t ClearGroup(uint32_t code);
  int32_t ClearCode(uint32_t code);
  int32_t IsGroupSet(uint32_t code, uint32_t* set);
  int32_t IsCodeSet(uint32_t code, uint32_t* set);
  int32_t GetFirstGroup(uint32_t* code);
  int32_t GetFirstCode(uint32_t* code);
  int32_t LookUp(uint32_t code, SErrorTableEntry* entry);
  int32_t LookUpGroup(uint32_t group_code, SErrorTableEntry* entry);
  int32_t UpdateStatusLine();
  int32_t ClearPaperJamErrors();
  int32_t ClearRibbonAndMediaErrors();
  int32_t ClearRibbonErrors();

 private:
  static constexpr uint32_t kGroups = 2048;
  static constexpr uint32_t kGroupWords = kGroups / 32;
  int32_t ClearGroups(uint32_t first_code, uint32_t last_code);
  // Writes group `g`'s bits and brings the summaries up to date.
  void WriteGroup(uint32_t g, uint32_t bits);
  // The first group with a code set; kGroups when none is.
  uint32_t FirstSetGroup() const;
  // Written by the application, which knows the loaded media.
  void ShowReadyText();

  uint32_t m_ulBits[kGroups];
  // The state monitor asks for the first set group on every pass: one bit
  // per group with a code set, and one per word of those bits.
  uint32_t m_ulGroupsSet[kGroupWords];
  uint64_t m_ullWordsSet;
  static_assert(kGroupWords <= 64, "a bit per word of the group summary");
  uint32_t m_ulGroup;
  uint32_t m_ulDetail;
};

extern CErrorStatus& g_cErrorStatus;

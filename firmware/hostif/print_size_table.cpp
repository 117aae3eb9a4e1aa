#include "firmware/hostif/print_size_table.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CPrintSizeTable, g_cPrintSizeTable);

namespace {

constexpr uint32_t kWordPrintLength = 10;
constexpr uint32_t kWordLongestOnBank = 56;
constexpr uint32_t kShortestPrint = 1240;
constexpr uint32_t kGapLines = 12;

}  // namespace

bool PrintSizeHasRoomForNext(const SPrintSizeRecord& record) {
  return uint64_t{record.aulWords[kWordLongestOnBank]} >=
         uint64_t{record.aulWords[kWordPrintLength]} + kShortestPrint + kGapLines;
}

uint32_t PrintSizeMinLength(const SPrintSizeRecord& record) {
  const uint32_t length = record.aulWords[kWordPrintLength];
  return length < kShortestPrint ? kShortestPrint : length;
}

// The size tables are not built yet: no list exists, so none is selected,
// built or changed, and the width mode is unknown.
int32_t CPrintSizeTable::SetRestriction(uint32_t) { return -1; }
int32_t CPrintSizeTable::SelectList() { return -1; }
int32_t CPrintSizeTable::BuildSizeList() { return -1; }
int32_t CPrintSizeTable::FindSizeForJob(SPrintSizeRecord**) { return -1; }

int32_t CPrintSizeTable::GetWidthMode(uint32_t* mode) {
  *mode = 0;
  return -1;
}

int32_t CPrintSizeTable::HoldCurrentList() { return -1; }
int32_t CPrintSizeTable::IsCurrentListLatched() { return 0; }

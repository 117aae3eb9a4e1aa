// The print-size tables: the size records of each paper-width mode and the
// media-size list sent to the host.
#pragma once

#include <cstdint>

// A print-size record: 58 32-bit words of a print's geometry.
struct SPrintSizeRecord {
  uint32_t aulWords[58];
};

// A second image of 1240 lines and the 12-line gap fit on the bank beside
// the print (word 56 at least word 10 + 1252).
bool PrintSizeHasRoomForNext(const SPrintSizeRecord& record);
// The print length (word 10), at least 1240.
uint32_t PrintSizeMinLength(const SPrintSizeRecord& record);

class CPrintSizeTable {
 public:
  int32_t SetRestriction(uint32_t restriction);
  int32_t SelectList();
  int32_t BuildSizeList();
  // The size record that holds the job's width and height: 0, or -1.
  int32_t FindSizeForJob(SPrintSizeRecord** record);
  // The loaded paper-width mode: 3, 4, 5 or 6, other values when unknown.
  int32_t GetWidthMode(uint32_t* mode);
  int32_t HoldCurrentList();
  // 0 when the current list is the latched one, else -1.
  int32_t IsCurrentListLatched();
};

extern CPrintSizeTable& g_cPrintSizeTable;

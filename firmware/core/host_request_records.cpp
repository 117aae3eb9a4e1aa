/*
 * Keeps one print record and one update record and hands them out by pointer, so a write through a
 * pointer is what the next reader sees.
 */
#include "firmware/core/host_request_records.h"

#include "platform/kernel/crt.h"

namespace {

FW_RAM SPrintJobParam g_sPrintJobParam;
FW_RAM SUpdateRequest g_sUpdateRequest;

// Slit positions keep this far from the paper's edges and from each other.
constexpr uint32_t kCutMargin = 48;
constexpr uint32_t kCutMinDistance = 289;

}  // namespace

SPrintJobParam* GetPrintJobRecord() { return &g_sPrintJobParam; }
// A position of 0 means no cut there, so two zeros pass at any width.
int32_t CheckCutDistance(uint32_t position1, uint32_t position2, uint32_t width) {
  // Adding the margin to p keeps a width below 48 from wrapping; width 1000 admits 48 to 952.
  const auto inside = [width](uint32_t p) { return p >= kCutMargin && p + kCutMargin <= width; };
  if (position1 == 0 && position2 == 0) return 1;
  if (position1 == 0) return inside(position2) ? 1 : 0;
  if (position2 == 0) return inside(position1) ? 1 : 0;
  if (!inside(position1) || !inside(position2)) return 0;
  const uint32_t distance = position1 > position2 ? position1 - position2 : position2 - position1;
  // Strictly greater: 400 and 689 fail, 400 and 690 pass.
  return distance > kCutMinDistance ? 1 : 0;
}

void GetPrintJobSize(uint32_t* width, uint32_t* height) {
  *width = g_sPrintJobParam.usWidth;
  *height = g_sPrintJobParam.usHeight;
}
SUpdateRequest* GetUpdateRecord() { return &g_sUpdateRequest; }
uint8_t* GetUpdateRequestRecord() { return reinterpret_cast<uint8_t*>(&g_sUpdateRequest); }

uint32_t AnnouncedDownloadLength() {
  constexpr uint32_t kAnnouncedLengthOffset = 8;
  const uint8_t* field = GetUpdateRequestRecord() + kAnnouncedLengthOffset;
  // Lowest byte first; the cast keeps the top byte out of int's sign bit.
  return field[0] | field[1] << 8 | field[2] << 16 | static_cast<uint32_t>(field[3]) << 24;
}

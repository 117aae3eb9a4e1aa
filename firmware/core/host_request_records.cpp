#include "firmware/core/host_request_records.h"

#include "platform/kernel/crt.h"

namespace {

FW_RAM SPrintJobParam g_sPrintJobParam;
FW_RAM SUpdateRequest g_sUpdateRequest;

}  // namespace

SPrintJobParam* GetPrintJobRecord() { return &g_sPrintJobParam; }
void GetPrintJobSize(uint32_t* width, uint32_t* height) {
  *width = g_sPrintJobParam.usWidth;
  *height = g_sPrintJobParam.usHeight;
}
SUpdateRequest* GetUpdateRecord() { return &g_sUpdateRequest; }
uint8_t* GetUpdateRequestRecord() { return reinterpret_cast<uint8_t*>(&g_sUpdateRequest); }

uint32_t AnnouncedDownloadLength() {
  constexpr uint32_t kAnnouncedLengthOffset = 8;
  const uint8_t* field = GetUpdateRequestRecord() + kAnnouncedLengthOffset;
  return field[0] | field[1] << 8 | field[2] << 16 | static_cast<uint32_t>(field[3]) << 24;
}

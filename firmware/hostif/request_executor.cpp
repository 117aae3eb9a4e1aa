#include "firmware/hostif/request_executor.h"

#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/reply_builders.h"
#include "platform/kernel/crt.h"

namespace {

// EEPROM maintenance is not offered: its requests are answered at once with
// their constant replies.
int32_t HandleGetEepromMaintenance(uint16_t*) { return QueueReplyCode(kReplyEepromMaintenanceRead); }
int32_t HandleSetEepromMaintenance(uint16_t*) { return QueueReplyCode(kReplyEepromMaintenanceWrite); }
int32_t HandleMaintenancePermission(uint16_t*) { return QueueReplyCode(kReplyEepromMaintenanceWrite); }
int32_t HandleEepromItem(uint16_t*) { return QueueReplyCode(kReplyEepromItem); }

struct SRequestHandler {
  uint16_t usCode;
  HostRequestHandler pfnHandler;
};

// Requests whose jobs are not built yet have no handler: they are dropped
// and the host gets class 3.
constexpr SRequestHandler kRequestHandlers[] = {
    {0x800D, HandleGetEepromMaintenance},
    {0x800E, HandleSetEepromMaintenance},
    {0x8013, HandleMaintenancePermission},
    {0x801C, HandleEepromItem},
};

}  // namespace

FW_RAM uint32_t g_ulSkipPageData;

namespace {

FW_RAM uint8_t g_aucUpdateRequestRecord[kUpdateRequestRecordBytes];
FW_RAM uint8_t g_aucSizeListRecord[kSizeListRecordBytes];

}  // namespace

uint8_t* GetUpdateRequestRecord() { return g_aucUpdateRequestRecord; }
uint8_t* GetSizeListRecord() { return g_aucSizeListRecord; }

HostRequestHandler FindRequestHandler(uint16_t code) {
  for (const SRequestHandler& h : kRequestHandlers) {
    if (h.usCode == code) return h.pfnHandler;
  }
  return nullptr;
}

// No request bit has a job yet.
int32_t RunHostRequest() { return 0; }

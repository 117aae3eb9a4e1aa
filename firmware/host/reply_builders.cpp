/*
 * Builds fixed replies to EEPROM requests and finds the builder for a reply code in a table. A
 * builder fills the caller's scratch buffer and passes it to SendHostReply.
 */
#include "firmware/host/reply_builders.h"

#include "firmware/host/mailbox.h"
#include "firmware/host/usb_protocol.h"

namespace {

// {result 2, no data bytes}.
int32_t BuildEepromMaintenanceRead(uint8_t* scratch) {
  scratch[0] = kReplyClassNotAvailable;
  return SendHostReply(2, kReplyEepromMaintenanceRead, scratch);
}

int32_t BuildEepromMaintenanceWrite(uint8_t* scratch) {
  scratch[0] = kReplyClassNotAvailable;
  return SendHostReply(1, kReplyEepromMaintenanceWrite, scratch);
}

// {result 0, item value 0}.
int32_t BuildEepromItem(uint8_t* scratch) { return SendHostReply(2, kReplyEepromItem, scratch); }

struct SReplyBuilder {
  uint16_t usCode;
  HostReplyBuilder pfnBuilder;
};

constexpr SReplyBuilder kReplyBuilders[] = {
    {kReplyEepromMaintenanceRead, BuildEepromMaintenanceRead},
    {kReplyEepromMaintenanceWrite, BuildEepromMaintenanceWrite},
    {kReplyEepromItem, BuildEepromItem},
};

}  // namespace

// Returns null for a code without a builder, so callers must test the result.
HostReplyBuilder FindReplyBuilder(uint16_t code) {
  for (const SReplyBuilder& b : kReplyBuilders) {
    if (b.usCode == code) return b.pfnBuilder;
  }
  return nullptr;
}

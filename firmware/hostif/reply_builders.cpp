#include "firmware/hostif/reply_builders.h"

#include <cstring>

#include "firmware/core/model.h"
#include "firmware/core/status_items.h"
#include "firmware/hostif/mailbox.h"
#include "protocol/usb_protocol.h"

namespace {

// Items 1 to 4 lead the status notice as single bytes.
constexpr uint32_t kNoticeItemBytes = 4;
// Bits 3-2 main-firmware update, bits 7-6 table update.
constexpr uint32_t kUpdateStateBits = 0xCC;
// The 5360's notice carries the reply's first 242 bytes: the rest is
// reserved. The 5310's reply ends after byte 66.
constexpr uint32_t kStatusNoticeReplyBytes = kModel5310 ? kStatusReplySize5310 : 242;

uint8_t ItemByte(uint32_t item) { return static_cast<uint8_t>(GetStatusItem(item)); }
uint16_t ItemHalf(uint32_t item) { return static_cast<uint16_t>(GetStatusItem(item)); }

SStatusBankPage BankPage(uint32_t firstItem) {
  return {ItemByte(firstItem), ItemHalf(firstItem + 1), ItemHalf(firstItem + 2), ItemHalf(firstItem + 3),
          ItemByte(firstItem + 4)};
}

// Status items 5 to 55 in the layout of the Get Status reply; counters wider
// than their field are cut.
SStatusReply PackStatusReply() {
  SStatusReply r = {};
  r.ulTotal = GetStatusItem(5);
  r.ulMainte = GetStatusItem(6);
  r.ulCut = GetStatusItem(8);
  r.ulHead = GetStatusItem(9);
  r.ulRibbonRemaining = GetStatusItem(kStatusItemRibbonRemaining);
  r.usOnHours = ItemHalf(kStatusItemOnHours);
  r.sBank0 = BankPage(12);
  r.sBank1 = BankPage(17);
  r.ucBank0Images = ItemByte(32);
  r.ucBank0PrintId2 = ItemByte(33);
  r.ucBank0PrintId3 = ItemByte(34);
  r.ucBank1Images = ItemByte(35);
  r.ucBank1PrintId2 = ItemByte(36);
  r.ucBank1PrintId3 = ItemByte(37);
  r.usOccur = ItemHalf(54);
  r.usSkipped = ItemHalf(55);
  for (uint32_t k = 0; k < sizeof r.aucToneCurveStates; ++k) r.aucToneCurveStates[k] = ItemByte(22 + k);
  r.ucUpdateStates = static_cast<uint8_t>(GetStatusItem(kStatusItemHeadType) & kUpdateStateBits);
#if !MODEL_5310
  r.ulLeftSlit = GetStatusItem(48);
  r.ulRightSlit = GetStatusItem(49);
  r.ulLeftMove = GetStatusItem(50);
  r.ulRightMove = GetStatusItem(51);
  r.usSlitWaste = ItemHalf(kStatusItemSlitWaste);
  r.ulSlitPinch = GetStatusItem(53);
#endif
  return r;
}

// Items 1 to 4 as bytes, then the reply as far as the message holds it.
int32_t BuildStatusNotice(uint8_t* scratch) {
  for (uint32_t item = 1; item <= kNoticeItemBytes; ++item) scratch[item - 1] = ItemByte(item);
  const SStatusReply reply = PackStatusReply();
  std::memcpy(scratch + kNoticeItemBytes, &reply, kStatusNoticeReplyBytes);
  return SendHostReply(kNoticeItemBytes + kStatusNoticeReplyBytes, kReplyStatusChange, scratch);
}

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
    {kReplyStatusChange, BuildStatusNotice},
};

}  // namespace

HostReplyBuilder FindReplyBuilder(uint16_t code) {
  for (const SReplyBuilder& b : kReplyBuilders) {
    if (b.usCode == code) return b.pfnBuilder;
  }
  return nullptr;
}

/*
 * Turns the records that request handlers and jobs leave behind into the answer messages the host
 * gets. FindReplyBuilder looks a reply code up in a table; the builder it returns lays its message
 * out in the scratch buffer and hands length, code and buffer to SendHostReply. The buffer must
 * arrive zeroed, because several builders send bytes they have not written. Records are read when
 * the message is built, not when its code was queued. Building can also have effects: some
 * builders set a request bit for a follow-up job, and one writes the EEPROM.
 */
#include "firmware/hostif/reply_builders.h"

#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/auto_diag_res.h"
#include "firmware/core/counter.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_log.h"
#include "firmware/core/num_text.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/program_image.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/hostif/host_records.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/mechanism_test_jobs.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/service_commands.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/print/print_data_mng.h"
#include "protocol/usb_protocol.h"

namespace {

// Items 1 to 4 lead the status notice as single bytes.
constexpr uint32_t kNoticeItemBytes = 4;
// Bits 3-2 main-firmware update, bits 7-6 table update.
constexpr uint32_t kUpdateStateBits = 0xCC;
// The 5360's notice carries the reply's first 242 bytes: the rest is
// reserved. The 5310's reply ends after byte 66.
constexpr uint32_t kStatusNoticeReplyBytes = kModel.bProtocolAs5310 ? kStatusReplySize5310 : 242;

// Keeps the low 8 bits of the item: a value of 300 goes out as 44.
uint8_t ItemByte(uint32_t item) { return static_cast<uint8_t>(GetStatusItem(item)); }
// Keeps the low 16 bits of the item: 65536 goes out as 0.
uint16_t ItemHalf(uint32_t item) { return static_cast<uint16_t>(GetStatusItem(item)); }

// Reads five consecutive items, so BankPage(12) takes 12 to 16 and BankPage(17) takes 17 to 21.
// The braces fill SStatusBankPage by position: its field order must stay the item order.
SStatusBankPage BankPage(uint32_t firstItem) {
  return {ItemByte(firstItem), ItemHalf(firstItem + 1), ItemHalf(firstItem + 2), ItemHalf(firstItem + 3),
          ItemByte(firstItem + 4)};
}

// Status items 5 to 55 in the layout of the Get Status reply; counters wider
// than their field are cut.
SStatusReply PackStatusReply() {
  // Zeroed first, so that fields without an item, such as the slitter's in a build without one, go
  // out as 0.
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
  // The size of the array alone decides how many items are read from 22 upward. Ten entries would
  // end at item 31, the last one before the image items that start at 32.
  for (uint32_t k = 0; k < sizeof r.aucToneCurveStates; ++k) r.aucToneCurveStates[k] = ItemByte(22 + k);
  // The kept bits stay where they are in the item: 0x37 becomes 0x04. The item's other bits do not
  // reach the host.
  r.ucUpdateStates = static_cast<uint8_t>(GetStatusItem(kStatusItemHeadType) & kUpdateStateBits);
  if constexpr (kHasSlitter) {
    r.ulLeftSlit = GetStatusItem(48);
    r.ulRightSlit = GetStatusItem(49);
    r.ulLeftMove = GetStatusItem(50);
    r.ulRightMove = GetStatusItem(51);
    r.usSlitWaste = ItemHalf(kStatusItemSlitWaste);
    r.ulSlitPinch = GetStatusItem(53);
  }
  return r;
}

// Items 1 to 4 as bytes, then the reply as far as the message holds it.
int32_t BuildStatusNotice(uint8_t* scratch) {
  // Items count from 1 and bytes from 0: item 4 lands in scratch[3], and the reply follows from
  // scratch[4].
  for (uint32_t item = 1; item <= kNoticeItemBytes; ++item) scratch[item - 1] = ItemByte(item);
  const SStatusReply reply = PackStatusReply();
  // Copies a prefix of the packed reply, not the whole structure. With 242 reply bytes the notice
  // is 246 bytes long.
  std::memcpy(scratch + kNoticeItemBytes, &reply, kStatusNoticeReplyBytes);
  return SendHostReply(kNoticeItemBytes + kStatusNoticeReplyBytes, kReplyStatusChange, scratch);
}

// The media as Get Media Information reports it: the width class and first
// entry of the size list, and the ribbon's tag.
int32_t BuildMediaNotice(uint8_t* scratch) {
  const SMediaSizeList& list = *GetSizeListRecord();
  const SMediaSizeEntry& entry = list.asEntries[0];
  SMediaInfoReply media = {};
  media.ucWidthClass = list.ucWidthClass;
  media.usLargestWidth = entry.usLargestWidth;
  media.usLargestLength = entry.usLargestLength;
  media.usLargestLengthOneBank = entry.usLargestBankLength;
  // Without a tag manager the tag fields keep their zeros, and the notice has the same length.
  if (g_pRftagMng != nullptr) {
    SRftagBlock tag;
    g_pRftagMng->getBlockData(&tag);
    media.ulTagBlock2 = tag.aulBlocks[kRftagBlockType];
    media.ulRibbonRemaining = g_pRftagMng->getRemaining();
    // The byte count comes from the destination array, so a change of its size changes how many
    // tag blocks are reported.
    std::memcpy(media.aucTagBlocks6To20, &tag.aulBlocks[6], sizeof media.aucTagBlocks6To20);
    media.ulTagBlock27 = tag.aulBlocks[27];
    g_pRftagMng->getUID(media.aucTagUid);
  }
  std::memcpy(scratch, &media, sizeof media);
  return SendHostReply(sizeof media, kReplyMediaNotice, scratch);
}

// {result 2, no data bytes}.
int32_t BuildEepromMaintenanceRead(uint8_t* scratch) {
  // The second byte sent is the zero the scratch buffer already holds: it is the count of data
  // bytes.
  scratch[0] = kReplyClassNotAvailable;
  return SendHostReply(2, kReplyEepromMaintenanceRead, scratch);
}

// Answers two requests with the same constant byte: setting EEPROM maintenance data and asking for
// the maintenance permission both queue this code.
int32_t BuildEepromMaintenanceWrite(uint8_t* scratch) {
  scratch[0] = kReplyClassNotAvailable;
  return SendHostReply(1, kReplyEepromMaintenanceWrite, scratch);
}

// {result 0, item value 0}.
int32_t BuildEepromItem(uint8_t* scratch) { return SendHostReply(2, kReplyEepromItem, scratch); }

// Replies that carry the result byte alone.
int32_t SendResult(uint8_t* scratch, uint16_t code, uint8_t result) {
  // The whole message is this byte; what else a job found out stays in its record.
  scratch[0] = result;
  return SendHostReply(1, code, scratch);
}

// The result is fetched when the message is built, so the record must still hold the outcome of
// the job being answered.
int32_t BuildPrint(uint8_t* s) { return SendResult(s, kReplyPrint, GetPrintJobRecord()->ucResult); }
int32_t BuildCancel(uint8_t* s) { return SendResult(s, kReplyCancel, g_sHostRecords.sCancel.ucResult); }
int32_t BuildFlashLed(uint8_t* s) { return SendResult(s, kReplyFlashLed, g_sHostRecords.ucLedResult); }
int32_t BuildUpdate(uint8_t* s) { return SendResult(s, kReplyUpdate, GetUpdateRecord()->ucResult); }
int32_t BuildResetErrorLog(uint8_t* s) {
  return SendResult(s, kReplyResetErrorLog, g_sHostRecords.ucErrorLogResetResult);
}
int32_t BuildSerialNumber(uint8_t* s) { return SendResult(s, kReplySerialNumber, g_sHostRecords.sSerial.ucResult); }
int32_t BuildSetParameter(uint8_t* s) {
  return SendResult(s, kReplySetParameter, g_sHostRecords.sSetParameter.ucResult);
}
// No job stands behind this answer: HandleCutList stored the list and set the result to 0 before
// it queued the code.
int32_t BuildCutList(uint8_t* s) { return SendResult(s, kReplyCutList, g_sHostCutList.ucResult); }
int32_t BuildIdentifier(uint8_t* s) { return SendResult(s, kReplyIdentifier, g_sHostRecords.sIdentifier.ucResult); }

// An accepted tone-curve reset asks for its job.
int32_t BuildReset(uint8_t* scratch) {
  const SResetRequest* r = GetResetRequestRecord();
  // What 4 is the tone-curve reset, whose queue entry HandleReset has already made. The bit set
  // here has RunHostRequest call RunToneResetRequest; with a nonzero result no job is asked for.
  if (r->ucWhat == 4 && r->ucResult == 0) SetHostRequestBit(kRequestBitToneReset);
  return SendResult(scratch, kReplyReset, r->ucResult);
}

int32_t BuildToneCurve(uint8_t* scratch) {
  // Works on a copy. HandleReadToneCurve stores the full byte count even for a refused read, so
  // the count is set to 0 here without changing the shared record.
  SToneReadRecord r = g_sHostRecords.sToneRead;
  if (r.ucResult != 0) r.usCount = 0;
  std::memcpy(scratch, &r, sizeof r);
  return SendHostReply(sizeof r, kReplyToneCurve, scratch);
}

// The name, type and date of a program header.
void CopyHeaderTexts(const SProgramHeader& header, SProgramInfo* info) {
  // Each length is that of the destination field, and no terminator is added: the header's fields
  // must be at least as long as those of the reply.
  std::memcpy(info->acName, header.acName, sizeof info->acName);
  std::memcpy(info->acType, header.acType, sizeof info->acType);
  std::memcpy(info->acDate, header.acDate, sizeof info->acDate);
  info->usHeaderWord = header.usChecksum;
}

// Describes a component: 1 boot program, 2 main program, 3 table image, 4 FPGA. Any other number
// gives a record of zeros.
SProgramInfo ProgramInfo(uint8_t component) {
  SProgramInfo info = {};
  switch (component) {
    case 1:
    case 2: {
      const SProgramHeader& header = component == 1 ? g_sBootProgramHeader : g_sMainProgramHeader;
      CopyHeaderTexts(header, &info);
      info.ucMajor = static_cast<uint8_t>(ParseHex(header.acVersionMajor, 2));
      info.ucMinor = static_cast<uint8_t>(ParseHex(header.acVersionMinor, 2));
      break;
    }
    case 3:
      // The table keeps its version as numbers, not text.
      CopyHeaderTexts(g_sTableImageHeader, &info);
      // The conversion to an unsigned byte keeps numbers above 127 right even where char is
      // signed.
      info.ucMajor = static_cast<uint8_t>(g_sTableImageHeader.acVersionMajor[0]);
      info.ucMinor = static_cast<uint8_t>(g_sTableImageHeader.acVersionMinor[0]);
      break;
    case 4:
      // High byte major, low byte minor: 0x0103 reads as 1 and 3. There is no header to copy from,
      // so the texts stay zero.
      info.ucMajor = static_cast<uint8_t>(g_usFpgaVersion >> 8);
      info.ucMinor = static_cast<uint8_t>(g_usFpgaVersion);
      break;
    default: break;
  }
  return info;
}

// The message has one length in every case. For a component that HandleFirmwareInfo refused, the
// result and component bytes are followed by zeros.
int32_t BuildFirmwareInfo(uint8_t* scratch) {
  const SFirmwareInfoRecord& r = g_sHostRecords.sFirmwareInfo;
  scratch[0] = r.ucResult;
  scratch[1] = r.ucComponent;
  if (r.ucResult == 0) {
    const SProgramInfo info = ProgramInfo(r.ucComponent);
    std::memcpy(scratch + 2, &info, sizeof info);
  }
  return SendHostReply(2 + sizeof(SProgramInfo), kReplyFirmwareInfo, scratch);
}

// {result, u16 count, bytes 2-63 of the record}; result 1 and zeros for an
// index the log does not hold.
int32_t BuildErrorLog(uint8_t* scratch) {
  uint32_t count = 0, address = 0;
  g_cErrorLog.GetCount(&count);
  // HandleGetErrorLog stores the index unchecked, so this call decides whether the log holds it.
  // It yields an address; the record itself is fetched further down.
  const bool held = g_cErrorLog.GetRecord(g_sHostRecords.usErrorLogIndex, &address) == 0;
  scratch[0] = held ? 0 : kReplyClassRefused;
  // Low byte first: a count of 300 goes out as 44 and 1. The count is sent for a refused index
  // too.
  scratch[1] = static_cast<uint8_t>(count);
  scratch[2] = static_cast<uint8_t>(count >> 8);
  if (held) ReadThroughWindow(address + 2, scratch + 3, sizeof(SErrorRecord) - 2);
  return SendHostReply(1 + sizeof(SErrorLogReply), kReplyErrorLog, scratch);
}

// A refused read sends 0 whatever the record holds. The value starts at the odd offset 1, so it is
// copied as bytes, not stored through an int32_t pointer.
int32_t BuildGetParameter(uint8_t* scratch) {
  const SParameterRecord& r = g_sHostRecords.sGetParameter;
  scratch[0] = r.ucResult;
  const int32_t value = r.ucResult == 0 ? r.lValue : 0;
  std::memcpy(scratch + 1, &value, sizeof value);
  return SendHostReply(1 + sizeof value, kReplyGetParameter, scratch);
}

// The record is laid out as the message itself, so a change to its fields changes what the host
// receives. RunPrintIdStatus fills it and queues this code.
int32_t BuildPrintIdStatus(uint8_t* scratch) {
  std::memcpy(scratch, &g_sHostRecords.sPrintIdStatus, sizeof g_sHostRecords.sPrintIdStatus);
  return SendHostReply(sizeof g_sHostRecords.sPrintIdStatus, kReplyPrintIdStatus, scratch);
}

// An id without a counter in this build reads as 0, so the sum and the fixed places in the counter
// reply still work.
uint32_t CounterValue(uint8_t id) {
  uint32_t count = 0;
  CCounter* counter = HostParamCounter(id);
  if (counter != nullptr) counter->Get(&count);
  return count;
}

// The nine counters of the print counter read: the first set's prints, then
// the counters of ids 229 to 236.
int32_t BuildCounters(uint8_t* scratch) {
  SPrintCounterReply reply = {};
  // Ids 232, 234 and 236 are summed here and also go out singly as entries 4, 6 and 8. Counts of
  // 10, 5 and 1 give 16.
  reply.aulCounter[0] = CounterValue(232) + CounterValue(234) + CounterValue(236);
  for (uint32_t i = 1; i < 9; ++i) reply.aulCounter[i] = CounterValue(static_cast<uint8_t>(228 + i));
  // scratch[0] stays 0 and serves as the result byte ahead of the counters.
  std::memcpy(scratch + 1, &reply, sizeof reply);
  return SendHostReply(1 + sizeof reply, kReplyCounters, scratch);
}

// SetupPrintEngine stores the block length on its failing paths as well, so the length is sent
// whatever the result is.
int32_t BuildSetup(uint8_t* scratch) {
  const SSetupRecord& r = g_sHostRecords.sSetup;
  scratch[0] = r.ucResult;
  std::memcpy(scratch + 1, &r.ulBlockLength, sizeof r.ulBlockLength);
  return SendHostReply(1 + sizeof r.ulBlockLength, kReplySetup, scratch);
}

// An accepted head-voltage tuning starts once the host has its reply.
int32_t BuildDiagnosis(uint8_t* scratch) {
  // Works on a copy, so that clearing the value for a test that is not available leaves the shared
  // record as it was.
  SDiagnosisRecord r = *GetDiagnosisRecord();
  if (r.ucResult == kReplyClassNotAvailable) r.ucValue = 0;
  // HandleSelfDiagnosis queues this reply without running anything. The bit set here leads to
  // RunThvTuneRequest.
  if (r.ucResult == 0 && r.ucSubCode == kDiagThvTuning) SetHostRequestBit(kRequestBitThvTune);
  std::memcpy(scratch, &r, sizeof r);
  return SendHostReply(sizeof r, kReplyDiagnosis, scratch);
}

// {0, u16 length, the self-diagnosis result as it stands}.
int32_t BuildDiagnosisResult(uint8_t* scratch) {
  // The length must fit in 16 bits, and with the 3 bytes ahead of the result it must fit in the
  // scratch buffer.
  constexpr uint16_t kLength = sizeof(SAutoDiagRes);
  std::memcpy(scratch + 1, &kLength, sizeof kLength);
  std::memcpy(scratch + 3, &g_sAutoDiagResBuf, kLength);
  return SendHostReply(3 + kLength, kReplyDiagnosisResult, scratch);
}

// {n, the n reply bytes}: no result byte of its own.
int32_t BuildUniversal(uint8_t* scratch) {
  // The message is one byte longer than the count: 5 reply bytes make 6. The sum is formed as
  // unsigned int, so a count of 255 gives 256 and does not wrap to 0.
  const SServiceRecord& r = *GetServiceRecord();
  scratch[0] = r.ucReplyCount;
  std::memcpy(scratch + 1, r.aucReply, r.ucReplyCount);
  return SendHostReply(1u + r.ucReplyCount, kReplyUniversal, scratch);
}

constexpr uint32_t kEepromImageBytes = 256;

int32_t BuildEepromImageRead(uint8_t* scratch) {
  scratch[0] = g_sHostRecords.ucEepromReadResult;
  // After a refusal the image bytes stay zero, but the message keeps its 257 bytes.
  if (scratch[0] == 0) g_cEepromMng.CopyMirror(scratch + 1, kEepromImageBytes);
  return SendHostReply(1 + kEepromImageBytes, kReplyEepromImageRead, scratch);
}

// The image is written before the answer, so that a failed write is told.
int32_t BuildEepromImageWrite(uint8_t* scratch) {
  // A reference, so that a failed write is also kept in the record. HandleEepromImageWrite has
  // copied the image there and set the result to 0; a nonzero result skips the write.
  uint8_t& result = g_sHostRecords.ucEepromWriteResult;
  if (result == 0 && g_cEepromMng.WriteImage(g_sHostRecords.aucEepromImage, kEepromImageBytes) != 0) {
    result = kReplyClassFailed;
  }
  return SendResult(scratch, kReplyEepromImageWrite, result);
}

struct SReplyBuilder {
  uint16_t usCode;
  HostReplyBuilder pfnBuilder;
};

// Searched from the top, so the first entry of a code wins. A new reply needs its entry here, or
// FindReplyBuilder returns nullptr for it.
constexpr SReplyBuilder kReplyBuilders[] = {
    {kReplyPrint, BuildPrint},
    {kReplyCancel, BuildCancel},
    {kReplyFlashLed, BuildFlashLed},
    {kReplyReset, BuildReset},
    {kReplyToneCurve, BuildToneCurve},
    {kReplyDiagnosis, BuildDiagnosis},
    {kReplyDiagnosisResult, BuildDiagnosisResult},
    {kReplyFirmwareInfo, BuildFirmwareInfo},
    {kReplyUpdate, BuildUpdate},
    {kReplyEepromMaintenanceRead, BuildEepromMaintenanceRead},
    {kReplyEepromMaintenanceWrite, BuildEepromMaintenanceWrite},
    {kReplyErrorLog, BuildErrorLog},
    {kReplyResetErrorLog, BuildResetErrorLog},
    {kReplySerialNumber, BuildSerialNumber},
    {kReplyGetParameter, BuildGetParameter},
    {kReplySetParameter, BuildSetParameter},
    {kReplyCutList, BuildCutList},
    {kReplyPrintIdStatus, BuildPrintIdStatus},
    {kReplyEepromItem, BuildEepromItem},
    {kReplyCounters, BuildCounters},
    {kReplySetup, BuildSetup},
    {kReplyEepromImageRead, BuildEepromImageRead},
    {kReplyEepromImageWrite, BuildEepromImageWrite},
    {kReplyIdentifier, BuildIdentifier},
    {kReplyUniversal, BuildUniversal},
    {kReplyStatusChange, BuildStatusNotice},
    {kReplyMediaNotice, BuildMediaNotice},
};

}  // namespace

// The caller must test for nullptr before it calls the result.
HostReplyBuilder FindReplyBuilder(uint16_t code) {
  for (const SReplyBuilder& b : kReplyBuilders) {
    if (b.usCode == code) return b.pfnBuilder;
  }
  return nullptr;
}

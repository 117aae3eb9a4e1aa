#include "firmware/hostif/usb_task.h"

#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/quit_main_loop.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/time_base.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/service_commands.h"
#include "firmware/hostif/usb_command_layer.h"
#include "firmware/print/image_proc_param.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"
#include "protocol/usb_protocol.h"

FW_RAM SUsbCommandLayer g_sUsb;

SAppAnswer* Answer(uint16_t answerCode) {
  for (uint32_t i = 0; i < kAnswerSlots; ++i) {
    if (kAnswerCodes[i] == answerCode) return &g_sUsb.asAnswers[i];
  }
  return nullptr;
}

bool Accepted() { return g_sHostReply.ucKind == kReplyKindAccepted; }

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

namespace {

constexpr uint16_t kCodeNotInTable = 0xFFFF;
constexpr uint32_t kAnswerWaitMs = 10000;
constexpr uint32_t kAnswerSlot = 2;
constexpr uint32_t kBulkInSlot = 4;
constexpr uint32_t kReplyReadSlot = 3;
// As long as the driver waits for the host to take a packet.
constexpr uint32_t kReplyReadLimitMs = 10000;
// Bulk OUT data lands here plus the receive offset the application chose.
constexpr uint32_t kDownloadBuffer = 0xC0800000;

constexpr uint8_t kResetWhatNothing = 2;

// A request's answer code is its own low bits, except the maintenance
// permission's, which the application answers as an EEPROM maintenance write.
uint16_t ToAnswerCode(uint16_t requestCode) {
  if (requestCode == kMailboxCodeMaintenancePermission) return kReplyEepromMaintenanceWrite;
  return AnswerCodeOf(requestCode);
}

// One more answer of this code is still to come for a request nobody waits
// for (a code whose requests are never answered just stays at its limit).
void MarkAnswerStale(uint16_t answerCode) {
  SAppAnswer* answer = Answer(answerCode);
  if (answer == nullptr) return;
  if (answer->ucStale < 255) ++answer->ucStale;
  answer->ulStaleSinceMs = g_cMsTimeBase.GetTickMs();
}

// Whether the next answer of this code belongs to a request given up on. A
// mark lives one answer time-out: an application that took the request but
// never answered it must not cost every later request of the code its
// answer.
bool AnswerIsStale(SAppAnswer* answer) {
  if (answer->ucStale > 0 &&
      g_cMsTimeBase.ElapsedMs(answer->ulStaleSinceMs, g_cMsTimeBase.GetTickMs()) >= kAnswerWaitMs) {
    answer->ucStale = 0;
  }
  return answer->ucStale > 0;
}

// What went out on bulk IN waits for the host to read it, from now on at
// most the read limit.
void AwaitReplyRead() {
  g_sUsb.ucReplyOut = 1;
  StartTimeoutSlot(kReplyReadSlot, kReplyReadLimitMs);
}

// A host sends its next command once it has read the last reply. One it
// leaves unread (its read timed out, its program ended in the middle of an
// exchange) is dropped once the read limit has passed, and only then is the
// next command taken: its host would read that reply as its own, and every
// later exchange would stay one behind.
bool LastReplyRead() {
  if (g_sUsb.ucReplyOut == 0) return true;
  if (BspUsbIsSendPending() == 1) {
    if (IsTimeoutSlotRunning(kReplyReadSlot) != 0) return false;
    BspUsbDropSend();
  }
  g_sUsb.ucReplyOut = 0;
  return true;
}

void EnterResponse(uint8_t replyClass) {
  SetReplyResult(replyClass);
  g_sUsb.ucState = kStateResponse;
}

// Hands a command to the application task and waits for its answer.
void PostAppRequest(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  StageAppRequest(length, def.usMailboxCode, payload);
  ExpectAppAnswer(def.usMailboxCode, kAnswerWaitMs);
  SetReplyResult(kReplyClassDone);
  g_sUsb.ucState = kStateWaitAnswer;
}

// A payload shorter than the command's record is refused, never completed
// with stale bytes.
bool PayloadTooShort(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  if (length < def.usRequestSize) return true;
  return def.usCode == kCmdUniversal && length < 1u + payload[0];
}

// Allow check and payload check; true when the command may go on.
bool CheckCommand(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  uint8_t status = 0;
  if (IsCommandRefused(def.usCode, &status) != 0) {
    EnterResponse(status);
    return false;
  }
  if (PayloadTooShort(def, length, payload)) {
    EnterResponse(kReplyClassRefused);
    return false;
  }
  return true;
}

void CmdPhaseGeneric(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  if (CheckCommand(def, length, payload)) PostAppRequest(def, length, payload);
}

void CmdPhasePrint(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  if (!CheckCommand(def, length, payload)) return;
  PrintCommandParams params;
  std::memcpy(&params, payload, sizeof params);
  g_sUsb.ulPageDataLength = PageDataLength(params, GetExtendLine());
  PostAppRequest(def, length, payload);
}

void CmdPhaseUpdate(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  if (!CheckCommand(def, length, payload)) return;
  PostAppRequest(def, length, payload);
  SUpdateCommand update;
  std::memcpy(&update, payload, sizeof update);
  g_sUsb.ulUpdateLength = update.ulLength;
}

void CmdPhaseReset(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  if (length >= sizeof g_sUsb.aucReset) std::memcpy(g_sUsb.aucReset, payload, sizeof g_sUsb.aucReset);
  if (CheckCommand(def, length, payload)) EnterResponse(kReplyClassDone);
}

void CmdPhaseSetEepromMaintenance(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  if (g_sUsb.usPermission != 1) {
    EnterResponse(kReplyClassNoPermission);
    return;
  }
  g_sUsb.usPermission = 0;
  CmdPhaseGeneric(def, length, payload);
}

void CmdPhaseMaintenancePermission(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  if (!CheckCommand(def, length, payload)) return;
  g_sUsb.usPermission = 1;
  StageAppRequest(length, def.usMailboxCode, payload);  // its answer is not awaited
  EnterResponse(kReplyClassDone);
}

void CmdPhaseClockSet(const SHostCommandDef& def, uint32_t length, const uint8_t* payload) {
  if (!CheckCommand(def, length, payload)) return;
  const int32_t result = SetOrStopRtc(payload[0], payload + 1);
  EnterResponse(result != 0 ? kReplyClassFailed : kReplyClassDone);
}

void CmdPhaseReplyAtOnce() { EnterResponse(kReplyClassDone); }

void CmdPhaseUnknown() {
  g_sUsb.usCurrentCode = kCodeNotInTable;
  EnterResponse(kReplyClassUnknownCommand);
}

// Gives up on the awaited request: withdrawn while still staged or unread in
// the mailbox; otherwise its answer is still to come and must not be taken
// for a later request of the same code.
void GiveUpAwaitedRequest() {
  if (g_sUsb.ausStaging[0] == kMailboxPresent) {
    g_sUsb.ausStaging[0] = 0;
    return;
  }
  if (ExchangeMailboxPresence(kMailboxToApp, kMailboxPresent, 0) == 0) return;
  MarkAnswerStale(ToAnswerCode(g_sUsb.usAwaitedCode));
}

void StoreStatusNotice() {
  const uint8_t* message = g_sUsb.aucAnswer;
  const uint32_t length = g_sUsb.usAnswerLength;
  if (length < sizeof g_sUsb.sStatus.aucItems) return;
  std::memset(&g_sUsb.sStatus, 0, sizeof g_sUsb.sStatus);
  std::memcpy(g_sUsb.sStatus.aucItems, message, sizeof g_sUsb.sStatus.aucItems);
  uint32_t replyBytes = length - sizeof g_sUsb.sStatus.aucItems;
  if (replyBytes > StatusReplySize(kModel.bProtocolAs5310)) replyBytes = StatusReplySize(kModel.bProtocolAs5310);
  std::memcpy(&g_sUsb.sStatus.sReply, message + sizeof g_sUsb.sStatus.aucItems, replyBytes);
  g_sHostReply.ucErrorGroup = message[0];
  g_sHostReply.ucErrorDetail = message[1];
  g_sHostReply.ucStatusCode = message[2];
  g_sHostReply.ucStatusByte = message[3];
}

void StoreMediaNotice() {
  std::memset(&g_sUsb.sMedia, 0, sizeof g_sUsb.sMedia);
  uint32_t length = g_sUsb.usAnswerLength;
  if (length > sizeof g_sUsb.sMedia) length = sizeof g_sUsb.sMedia;
  std::memcpy(&g_sUsb.sMedia, g_sUsb.aucAnswer, length);
}

void StoreAnswer(SAppAnswer* answer, uint16_t answerCode) {
  const uint8_t* message = g_sUsb.aucAnswer;
  const uint16_t length = g_sUsb.usAnswerLength;
  if (answerCode == kReplyUniversal) {
    // Count byte and data; no result byte.
    const uint16_t wanted = length > 0 ? static_cast<uint16_t>(message[0] + 1) : 0;
    answer->usLength = wanted < length ? wanted : length;
    std::memcpy(answer->aucData, message, answer->usLength);
    return;
  }
  const uint8_t result = length > 0 ? message[0] : kReplyClassRefused;
  const uint16_t dataLength = length > 0 ? static_cast<uint16_t>(length - 1) : 0;
  switch (answerCode) {
    case kReplyErrorLog:
      // "No record at that index" still answers class 0 with the count.
      if (result > 1) {
        std::memset(answer, 0, sizeof *answer);
        answer->ucResult = result;
        return;
      }
      answer->ucResult = kReplyClassDone;
      break;
    case kReplyPrintIdStatus:
    case kReplyCounters:
      if (result != 0) return;
      answer->ucResult = result;
      break;
    default: answer->ucResult = result; break;
  }
  std::memset(answer->aucData, 0, sizeof answer->aucData);
  std::memcpy(answer->aucData, message + 1, dataLength);
  answer->usLength = dataLength;
}

// Starts the stream that follows an accepted tone-curve or block answer.
void StartAnswerStream(SAppAnswer* answer, uint16_t answerCode) {
  if (answer->ucResult != kReplyClassDone) return;
  if (answerCode == kReplySetup) {
    StartBulkSend(ReadU16(answer->aucData), kIppBlockStreamLimitMs, GetIppBlockAddress(), kIppBlockChunk);
    return;
  }
  // Tone curve: source, curve code, u16 count.
  uint32_t address = 0;
  if (GetToneCurveByCode(answer->aucData[0], answer->aucData[1], &address) != 0) {
    // A curve without an address cannot be streamed: refused, count 0.
    answer->ucResult = kReplyClassRefused;
    answer->aucData[2] = answer->aucData[3] = 0;
    return;
  }
  StartBulkSend(ReadU16(answer->aucData + 2), kToneCurveStreamLimitMs, address, kToneCurveChunk);
}

void StartBulkReceive(uint32_t length, uint32_t kind) {
  BspUsbStartBulkReceive(kDownloadBuffer + g_ulBulkReceiveOffset, BulkOutLength(length));
  g_ulBulkTransferKind = kind;
}

// What follows a sent reply.
void AfterResponse() {
  switch (g_sUsb.usCurrentCode) {
    case kCmdPrint:
      if (!Accepted()) return;
      if (g_ulSkipPageData != 0) {
        g_ulSkipPageData = 0;
        return;
      }
      StartBulkReceive(g_sUsb.ulPageDataLength, kBulkTransferPage);
      return;
    case kCmdUpdate:
      if (Accepted()) StartBulkReceive(g_sUsb.ulUpdateLength, kBulkTransferDownload);
      return;
    case kCmdReset:
      if (Accepted() && g_sUsb.aucReset[0] != kResetWhatNothing) {
        StageAppRequest(sizeof g_sUsb.aucReset, kMailboxCodeReset, g_sUsb.aucReset);  // not awaited
      }
      return;
    case kCmdUniversal: {
      // The host has the reply to its restart request: the application
      // leaves its main loop and the board restarts. Only the item is
      // stored; notices are the application task's to send.
      const SAppAnswer* answer = Answer(kReplyUniversal);
      if (Accepted() && IsRestartAnswer(answer->aucData, answer->usLength)) {
        SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusInitialising, 0);
        syslog(LOG_EMERG, "System Reset...");
        SetQuitMainLoop();
      }
      return;
    }
    default: return;
  }
}

}  // namespace

FW_RAM SHostReply g_sHostReply;
FW_RAM uint32_t g_ulBulkReceiveOffset;
FW_RAM uint32_t g_ulBulkTransferKind;

uint32_t GetBulkTransferKind() { return g_ulBulkTransferKind; }

int32_t UsbTaskStep() {
  RunHostCommandMachine();
  return PollAppMailbox();
}

int32_t InitUsbCommandLayer() {
  std::memset(&g_sUsb, 0, sizeof g_sUsb);
  g_ulBulkReceiveOffset = 0;
  g_ulBulkTransferKind = kBulkTransferNone;
  g_sHostReply = SHostReply{};
  SetReplyResult(kReplyClassDone);
  return 0;
}

void RunHostCommandMachine() {
  switch (g_sUsb.ucState) {
    case kStateIdle:
      // The next packet is read once the last request has gone to the mailbox
      // and the host has read the last reply.
      if (g_sUsb.ausStaging[0] != kMailboxPresent && LastReplyRead() && BspUsbPoll() == 1) {
        g_sUsb.ucState = kStateCommand;
      }
      break;
    case kStateCommand: ParseHostCommand(); break;
    case kStateWaitAnswer: WaitAppAnswer(); break;
    case kStateResponse: RunResponsePhase(); break;
    case kStateBulkIn: SendBulkChunk(); break;
    default: g_sUsb.ucState = kStateIdle; break;
  }
}

int32_t ParseHostCommand() {
  uint16_t count = 0;
  BspUsbReadCommand(g_sUsb.aucPacket, &count);
  SHostRequestHead head = {};
  if (count >= sizeof head) std::memcpy(&head, g_sUsb.aucPacket, sizeof head);
  if (count < sizeof head || count > kHostPacketMax || count != head.usLength + sizeof head) {
    g_sUsb.ucState = kStateIdle;  // no reply: the host times out
    return -1;
  }
  const uint16_t code = HostCommandCode(head.ucClass, head.ucCommand);
  const uint32_t length = head.usLength;
  const uint8_t* payload = g_sUsb.aucPacket + sizeof head;
  const SHostCommandDef* def = FindHostCommand(code);
  if (def == nullptr) {
    CmdPhaseUnknown();
    return 0;
  }
  g_sUsb.usCurrentCode = code;
  switch (code) {
    case kCmdPrint: CmdPhasePrint(*def, length, payload); break;
    case kCmdReset: CmdPhaseReset(*def, length, payload); break;
    case kCmdUpdate: CmdPhaseUpdate(*def, length, payload); break;
    case kCmdSetEepromMaintenance: CmdPhaseSetEepromMaintenance(*def, length, payload); break;
    case kCmdMaintenancePermission: CmdPhaseMaintenancePermission(*def, length, payload); break;
    case kCmdClockSet: CmdPhaseClockSet(*def, length, payload); break;
    case kCmdGetStatus:
    case kCmdGetMediaInfo:
    case kCmdGetSerialNo:
    case kCmdIdentifierRead:
    case kCmdClockRead: CmdPhaseReplyAtOnce(); break;
    default: CmdPhaseGeneric(*def, length, payload); break;
  }
  return 0;
}

int32_t IsCommandRefused(uint16_t code, uint8_t* status) {
  if (!IsRefusedByAllowTable(code, g_sHostReply.ucStatusCode, kModel.bProtocolAs5310)) return 0;
  *status = g_sHostReply.ucStatusCode;
  return -1;
}

void StageAppRequest(uint32_t length, uint16_t code, const uint8_t* payload) {
  const uint16_t n = static_cast<uint16_t>(length > kMailboxMaxData ? kMailboxMaxData : length);
  g_sUsb.ausStaging[1] = n;
  g_sUsb.ausStaging[2] = code;
  for (uint32_t i = 0; i < (n + 1u) / 2; ++i) {
    const uint16_t low = payload[2 * i];
    const uint16_t high = 2 * i + 1 < n ? payload[2 * i + 1] : 0;
    g_sUsb.ausStaging[3 + i] = static_cast<uint16_t>(high << 8 | low);
  }
  g_sUsb.ucStagedAwaited = 0;
  g_sUsb.ausStaging[0] = kMailboxPresent;
}

void ExpectAppAnswer(uint16_t code, uint32_t limitMs) {
  g_sUsb.usAwaitedCode = code;
  g_sUsb.usArrivedCode = 0;
  g_sUsb.ucStagedAwaited = 1;
  StartTimeoutSlot(kAnswerSlot, limitMs);
}

void WaitAppAnswer() {
  const uint16_t awaited = ToAnswerCode(g_sUsb.usAwaitedCode);
  const bool arrived = awaited == g_sUsb.usArrivedCode;
  if (arrived) {
    SetReplyResult(Answer(awaited)->ucResult);
    g_sUsb.ausStaging[0] = 0;
    g_sUsb.usArrivedCode = 0;
    g_sUsb.ucState = kStateResponse;
  }
  if (IsTimeoutSlotRunning(kAnswerSlot) == 0) {
    SetReplyResult(kReplyClassNoAnswer);
    if (!arrived) GiveUpAwaitedRequest();
    g_sUsb.ucState = kStateResponse;
  }
}

void RunResponsePhase() {
  uint8_t nextState = kStateIdle;
  const uint32_t length = BuildResponsePayload(g_sUsb.aucPacket + sizeof(SHostReplyHeader), &nextState);
  // A host that did not take the reply reads no stream after it.
  const bool sent = SendReply(g_sUsb.aucPacket, length) == 0;
  if (sent) AwaitReplyRead();
  g_sUsb.ucState = sent ? nextState : kStateIdle;
  AfterResponse();
}

int32_t DispatchAppAnswer(uint16_t code) {
  if (code == kReplyStatusChange) {
    StoreStatusNotice();
    return -1;
  }
  if (code == kReplyMediaNotice) {
    StoreMediaNotice();
    return -1;
  }
  SAppAnswer* answer = Answer(code);
  if (answer == nullptr) return -1;
  if (AnswerIsStale(answer)) {
    // The answer to a request already given up on: dropped.
    --answer->ucStale;
    return -1;
  }
  StoreAnswer(answer, code);
  if (code == kReplyToneCurve || code == kReplySetup) StartAnswerStream(answer, code);
  g_sUsb.usArrivedCode = code;
  return 0;
}

void SetReplyResult(uint8_t replyClass) {
  g_sHostReply.ucClass = replyClass;
  g_sHostReply.ucKind = ReplyKindOf(replyClass);
}

int32_t SendReply(uint8_t* buffer, uint32_t payloadLength) {
  SHostReplyHeader header = {};
  header.ucKind = g_sHostReply.ucKind;
  header.ucClass = g_sHostReply.ucClass;
  header.ucErrorGroup = g_sHostReply.ucErrorGroup;
  header.ucErrorDetail = g_sHostReply.ucErrorDetail;
  header.ucStatusByte = g_sHostReply.ucStatusByte;
  header.ucStatusCode = g_sHostReply.ucStatusCode;
  header.usLength = static_cast<uint16_t>(payloadLength);
  std::memcpy(buffer, &header, sizeof header);
  return BspUsbSend(buffer, sizeof header + payloadLength);
}

void StartBulkSend(uint32_t total, uint32_t limitMs, uint32_t source, uint16_t packetSize) {
  SBulkStream& s = g_sUsb.sStream;
  s.usBytesLeft = static_cast<uint16_t>(total);
  StartTimeoutSlot(kBulkInSlot, limitMs);
  s.ulSource = source;
  s.usReadIndex = 0;
  s.usPacketSize = packetSize;
  s.usPacketsLeft = static_cast<uint16_t>(BulkPacketCount(s.usBytesLeft, packetSize));
}

void SendBulkChunk() {
  SBulkStream& s = g_sUsb.sStream;
  if (s.usBytesLeft == 0) {
    g_sUsb.ucState = kStateIdle;
  } else {
    s.usPacketLength = s.usBytesLeft < s.usPacketSize ? s.usBytesLeft : s.usPacketSize;
    s.usBytesLeft = static_cast<uint16_t>(s.usBytesLeft - s.usPacketLength);
    --s.usPacketsLeft;
    s.sPacket.ucPacketsFollowing = static_cast<uint8_t>(s.usPacketsLeft);
    s.sPacket.ucLength = static_cast<uint8_t>(s.usPacketLength);
    std::memcpy(s.sPacket.aucData, board::BusToHost(s.ulSource + s.usReadIndex, s.usPacketLength), s.usPacketLength);
    s.usReadIndex = static_cast<uint16_t>(s.usReadIndex + s.usPacketLength);
    // A packet the host did not take within the driver's limit, or a pulled
    // cable, abandons the stream: the rest would only wait out the same way.
    if (BspUsbSend(reinterpret_cast<const uint8_t*>(&s.sPacket), kBulkPacketHead + s.usPacketLength) != 0) {
      g_sUsb.ucState = kStateIdle;
    } else {
      AwaitReplyRead();
    }
  }
  if (IsTimeoutSlotRunning(kBulkInSlot) == 0) g_sUsb.ucState = kStateIdle;
}

int32_t PollAppMailbox() {
  int32_t result = 0;
  uint16_t present = 0;
  if (ReadMailboxWord(kMailboxToApp, 0, &present) == 0 && present == 0) result = PostStagedRequest();
  if (ReadMailboxWord(kMailboxToUsb, 0, &present) == 0 && present == kMailboxPresent) result = TakeAppAnswer();
  return result;
}

int32_t PostStagedRequest() {
  if (g_sUsb.ausStaging[0] != kMailboxPresent) return 0;
  const uint16_t length = g_sUsb.ausStaging[1] > kMailboxMaxData ? kMailboxMaxData : g_sUsb.ausStaging[1];
  for (uint32_t i = 1; i < 3 + (length + 1u) / 2; ++i) {
    const int32_t result = WriteMailboxWord(kMailboxToApp, i, g_sUsb.ausStaging[i]);
    if (result != 0) return result;
  }
  const int32_t result = WriteMailboxWord(kMailboxToApp, 0, kMailboxPresent);
  if (result != 0) return result;
  g_sUsb.ausStaging[0] = 0;
  if (g_sUsb.ucStagedAwaited == 0) {
    // Nobody waits for this one: its answer must not complete a later request.
    MarkAnswerStale(ToAnswerCode(g_sUsb.ausStaging[2]));
  }
  return 0;
}

int32_t TakeAppAnswer() {
  uint16_t code = 0, length = 0;
  int32_t result = ReadMailboxWord(kMailboxToUsb, 2, &code);
  if (result == 0) result = ReadMailboxWord(kMailboxToUsb, 1, &length);
  if (result != 0) return result;
  if (length > kMailboxMaxData) length = kMailboxMaxData;
  for (uint32_t i = 0; i < (length + 1u) / 2; ++i) {
    uint16_t word = 0;
    result = ReadMailboxWord(kMailboxToUsb, 3 + i, &word);
    if (result != 0) return result;
    g_sUsb.aucAnswer[2 * i] = static_cast<uint8_t>(word);
    g_sUsb.aucAnswer[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  g_sUsb.usAnswerLength = length;
  result = WriteMailboxWord(kMailboxToUsb, 0, 0);
  if (result != 0) return result;
  DispatchAppAnswer(code);
  return 0;
}

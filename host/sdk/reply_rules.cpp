/*
 * Turns the printer's replies into a result and a library code, without reading anything itself.
 * ReplyReceiver first asks AnswersAnotherCommand whether a reply belongs to another exchange and
 * drops it if so, then hands the kept one to JudgeReply. That sorts refused from accepted replies
 * and applies the rule the caller chose: an acknowledgement, the printer status, or the progress
 * of a print ID. The functions keep no state, so one reply can be judged under a second rule, as
 * ReadPrintIdRecord does.
 */
#include "host/sdk/reply_rules.h"

#include "protocol/usb_protocol.h"

namespace sdk {
namespace {

// 0x70, the slitting feed-out with a blade away from home, lies outside this range, so StatusRule
// names it and PrintIdCode maps it first.
constexpr bool IsPrintingStatus(uint8_t status) { return status >= kPrinterStatusPrintStart && status <= 0x6D; }
constexpr bool IsSetupStatus(uint8_t status) {
  return status >= kPrinterStatusInitialising && status <= kPrinterStatusUpdate;
}

// Printer status 0x31-0x37 as 2101-2107.
constexpr SdkResultCode SetupStatusCode(uint8_t status) {
  return SdkResultCode(SDK_RC_INITIALISING + (status - kPrinterStatusInitialising));
}

// Status (and refusal class) 0x21: no page buffer free.
constexpr uint8_t kStatusNoPageBuffer = kReplyClassNoBuffer;

// Reply bytes of the two page-buffer states (payload bytes 35 and 43).
constexpr uint32_t kBank0StateByte =
    kReplyHeadBytes + offsetof(SStatusReply, sBank0) + offsetof(SStatusBankPage, ucState);
constexpr uint32_t kBank1StateByte =
    kReplyHeadBytes + offsetof(SStatusReply, sBank1) + offsetof(SStatusBankPage, ucState);
static_assert(kBank0StateByte == 45 && kBank1StateByte == 53, "page-buffer states at reply bytes 45 and 53");
static_assert(kBank1StateByte < kReplyReadBytes, "the states lie inside one read");

// Page-buffer state 3: the bank is free for a new page.
constexpr uint8_t kBankStateFree = 3;

struct OperatorCondition {
  uint8_t detail;
  SdkResultCode rc;
};

constexpr OperatorCondition kOperatorConditions[] = {
    {1, SDK_RC_COVER_OPEN},
    {2, SDK_RC_COVER_NOT_CLOSED},
    {3, SDK_RC_WRONG_RIBBON},
    {4, SDK_RC_RIBBON_END},
    {7, SDK_RC_NO_PAPER},
    {8, SDK_RC_TAKE_OUT_PAPER},
    {11, SDK_RC_PAPER_TOO_FAR},
    {12, SDK_RC_TRIM_TRAY_FULL},
    {13, SDK_RC_NO_RIBBON},
    {14, SDK_RC_RIBBON_REWIND_ERROR},
    {15, SDK_RC_RIBBON_SENSING_ERROR},
    {16, SDK_RC_RIBBON_REWIND_ERROR_2},
    {32, SDK_RC_HEAD_VOLTAGE_TUNING_ERROR},
    {33, SDK_RC_HEAD_VOLTAGE_NOT_TUNED},
};

// Codes a refused reply by its class in byte 1; for kReplyClassFailed, bytes 2 and 3 add the error
// group and detail.
SdkResultCode RefusalCode(const uint8_t* reply) {
  const uint8_t replyClass = reply[1];
  switch (replyClass) {
    case kReplyClassRefused: return SDK_RC_BAD_ARGUMENT;
    case kReplyClassNotAvailable:
    case kReplyClassNoAnswer:
    case kReplyClassNoPermission:
    case kReplyClassUnknownCommand: return SDK_RC_COMMUNICATION;
    case kReplyClassFailed: return ErrorRuleCode(reply[2], reply[3]);
    case kStatusNoPageBuffer: return SDK_RC_BUSY;
    case 0x22: return SDK_RC_REFUSED_22;
    case 0x23: return SDK_RC_REFUSED_23;
    // The class may also be a printer status: 0x33 falls among the setup states and gives 2103.
    default:
      if (IsPrintingStatus(replyClass)) return SDK_RC_BUSY;
      if (IsSetupStatus(replyClass)) return SetupStatusCode(replyClass);
      return SDK_RC_UNEXPECTED;
  }
}

ReplyVerdict StatusRule(const uint8_t* reply) {
  const uint8_t status = reply[7];
  if (status == kPrinterStatusReady || IsPrintingStatus(status) || status == kPrinterStatusSlitFeedOutAway) {
    // A ready or printing printer counts as able to take work unless both page buffers are
    // occupied.
    return BothPageBuffersBusy(reply) ? ReplyVerdict{0, SDK_RC_BUSY} : ReplyVerdict{1, SDK_RC_OK};
  }
  if (status == kPrinterStatusError) return {0, ErrorRuleCode(reply[2], reply[3])};
  if (status == kStatusNoPageBuffer) return {0, SDK_RC_BUSY};
  if (IsSetupStatus(status)) return {0, SetupStatusCode(status)};
  return {0, SDK_RC_UNEXPECTED};
}

SdkResultCode PrintIdCode(uint8_t status) {
  // 0x70 is the slitting feed-out begun with a blade away from home: the
  // sheet is still being slit and may yet fail (its page is then printed
  // again), so it reads as the feed-out, never as finished.
  if (status == kPrinterStatusSlitFeedOutAway) status = kPrinterStatusSlitFeedOut;
  // Keeps the distance from the first printing status: two past kPrinterStatusPrintStart gives
  // SDK_RC_PRINTING_FIRST + 2.
  if (IsPrintingStatus(status)) return SdkResultCode(SDK_RC_PRINTING_FIRST + (status - kPrinterStatusPrintStart));
  return SDK_RC_NO_SUCH_PRINT_ID;
}

}  // namespace

// Groups 1 to 5 add the detail to a base of their own, so group 5 with detail 7 gives
// SDK_RC_PAPER_JAM_BASE + 7; group 6 is looked up, and an unlisted detail such as 5 is unexpected.
SdkResultCode ErrorRuleCode(uint8_t group, uint8_t detail) {
  switch (group) {
    case 1: return SdkResultCode(SDK_RC_CONTROL_ERROR_BASE + detail);
    case 2: return SdkResultCode(SDK_RC_MECHANISM_ERROR_BASE + detail);
    case 3: return SdkResultCode(SDK_RC_SENSOR_ERROR_BASE + detail);
    case 4: return SdkResultCode(SDK_RC_TEMPERATURE_ERROR_BASE + detail);
    case 5: return SdkResultCode(SDK_RC_PAPER_JAM_BASE + detail);
    case 6:
      for (const OperatorCondition& c : kOperatorConditions) {
        if (c.detail == detail) return c.rc;
      }
      return SDK_RC_UNEXPECTED;
    default: return SDK_RC_UNEXPECTED;
  }
}

bool BothPageBuffersBusy(const uint8_t* reply) {
  const uint8_t bank0 = reply[kBank0StateByte];
  const uint8_t bank1 = reply[kBank1StateByte];
  // A state of 0 or kBankStateFree in either bank is enough for false: states 3 and 5 give false,
  // 5 and 5 true.
  return bank0 != 0 && bank1 != 0 && bank0 != kBankStateFree && bank1 != kBankStateFree;
}

// Returns false when the reply is malformed or its size proves nothing, which leaves the decision
// to JudgeReply.
bool AnswersAnotherCommand(const AwaitedReply& awaited, const uint8_t* reply, uint32_t length) {
  if (awaited.command == 0 || length < kReplyHeadBytes) return false;
  const uint32_t payload = uint32_t(reply[8]) | uint32_t(reply[9]) << 8;
  const bool whole =
      (reply[0] == kReplyKindAccepted || reply[0] == kReplyKindRefused) && length == payload + kReplyHeadBytes;
  if (!whole) return false;
  const SHostCommandDef* def = FindHostCommand(awaited.command);
  // A code the printer does not know is refused without payload.
  const uint16_t size = def == nullptr ? 0 : def->usReplySize;
  if (size == kReplySizeVariable) return false;
  // Get Status has two valid payload sizes, one for each model, so the single size in the
  // definition is not used.
  if (awaited.command == kCmdGetStatus) return payload != kStatusReplySize5360 && payload != kStatusReplySize5310;
  if (payload != size) return true;
  // Equal sizes cannot tell two print-ID replies apart, so the ID echoed in the payload decides.
  return awaited.command == kCmdGetPrintIdStatus && reply[0] == kReplyKindAccepted &&
         reply[kReplyHeadBytes + offsetof(SPrintIdStatusReply, ucPrintId)] != awaited.printId;
}

ReplyVerdict JudgeReply(ReplyRule rule, const uint8_t* reply, uint32_t length) {
  switch (reply[0]) {
    case kReplyKindRefused:
      if (rule == ReplyRule::kPrintId) return {0, SDK_RC_COMMUNICATION};
      return {0, RefusalCode(reply)};
    case kReplyKindAccepted: break;
    default: return {0, SDK_RC_UNEXPECTED};
  }
  switch (rule) {
    case ReplyRule::kStatus: return StatusRule(reply);
    case ReplyRule::kPrintId: return {1, PrintIdCode(reply[7])};
    case ReplyRule::kAck: break;
  }
  const uint32_t payload = uint32_t(reply[8]) | uint32_t(reply[9]) << 8;
  // The acknowledge rule alone gets here. A length field of 20 needs exactly 30 bytes read, the
  // ten-byte head included.
  if (length < kReplyHeadBytes || length != payload + kReplyHeadBytes) return {0, SDK_RC_COMMUNICATION};
  return {1, SDK_RC_OK};
}

}  // namespace sdk

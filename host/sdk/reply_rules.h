// How a reply of the printer becomes a result and an SdkResultCode: the
// refusal rule (kind 2, by class), the status rule (Get Status, by printer
// status code and page-buffer states), the print-ID rule and the error rule.
#pragma once

#include <cstdint>

#include "host/sdk/VB5310upgrade.h"

namespace sdk {

// Bytes of one reply read: head, then at most 290 payload bytes.
constexpr uint32_t kReplyReadBytes = 300;
constexpr uint32_t kReplyHeadBytes = 10;

// What a reader expects of an accepted reply.
enum class ReplyRule : uint8_t {
  kAck,      // acknowledgement or payload: the length must agree
  kStatus,   // Get Status, only the state matters
  kPrintId,  // Get Status read for a page's print-ID state
};

// The command the next reply read is to answer, as its sender wrote it.
struct AwaitedReply {
  uint16_t command = 0;  // 0: any reply answers (nothing was sent through an encoder)
  uint8_t printId = 0;   // the page a Get Printer ID Status asked about
};

struct ReplyVerdict {
  int result;  // 1 success, 0 failure
  SdkResultCode rc;
};

// The reply as read (length bytes of reply; a buffer of kReplyReadBytes whose
// bytes past length are 0). Copying payload is allowed only when the
// verdict's result is 1 and the rule is kAck.
ReplyVerdict JudgeReply(ReplyRule rule, const uint8_t* reply, uint32_t length);

// Whether a whole reply (kind 1 or 2, its length field agreeing with the
// bytes read) answers another command than the awaited one: its payload has
// another length than every reply of the awaited command (a refusal of a
// command with a fixed reply length carries it too), or it tells another
// page's print-ID state. A command whose reply length varies cannot tell.
bool AnswersAnotherCommand(const AwaitedReply& awaited, const uint8_t* reply, uint32_t length);

SdkResultCode ErrorRuleCode(uint8_t group, uint8_t detail);

// A Get Status reply (head included) whose two page buffers are both taken:
// each state byte is neither 0 (empty) nor 3 (free).
bool BothPageBuffersBusy(const uint8_t* reply);

// Communication codes 2600-2605 reach the caller as 2600.
constexpr SdkResultCode FoldCommunicationCode(SdkResultCode rc) {
  return rc >= SDK_RC_COMMUNICATION && rc <= SDK_RC_COMMUNICATION + 5 ? SdkResultCode(SDK_RC_COMMUNICATION) : rc;
}

}  // namespace sdk

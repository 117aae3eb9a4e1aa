// Reply readers: one reply read, judged by its rule, and the payload copied
// out only when its length field agrees with the bytes read and it fits.
#include <cstring>

#include "host/sdk/pipe_transport.h"

namespace sdk {
namespace {

uint32_t PayloadLength(const uint8_t* reply) { return uint32_t(reply[8]) | uint32_t(reply[9]) << 8; }

}  // namespace

// A reply of another command was left unread by an exchange given up on (a
// read that timed out, a program that ended in the middle of one): taken for
// this command's reply it would put every later exchange one behind.
int ReplyReceiver::ReadJudged(ReplyRule rule, uint8_t* reply, DWORD* length, SdkResultCode* rc) {
  for (uint32_t dropped = 0;; ++dropped) {
    if (!ReadInThread(reply, length, rc)) return 0;
    if (!AnswersAnotherCommand(pipes_.awaited, reply, *length)) break;
    if (dropped == kStaleRepliesMax) {
      *rc = SDK_RC_COMMUNICATION;
      return 0;
    }
  }
  const ReplyVerdict verdict = JudgeReply(rule, reply, *length);
  *rc = verdict.rc;
  return verdict.result;
}

int ReplyReceiver::ReadAck(SdkResultCode* rc) {
  uint8_t reply[kReplyReadBytes];
  DWORD length = 0;
  return ReadJudged(ReplyRule::kAck, reply, &length, rc);
}

int ReplyReceiver::ReadStatusReply(SdkResultCode* rc) {
  uint8_t reply[kReplyReadBytes];
  DWORD length = 0;
  return ReadJudged(ReplyRule::kStatus, reply, &length, rc);
}

int ReplyReceiver::ReadPrintIDStatusReply(SdkResultCode* rc) {
  uint8_t reply[kReplyReadBytes];
  DWORD length = 0;
  return ReadJudged(ReplyRule::kPrintId, reply, &length, rc);
}

int ReplyReceiver::ReadStatusRecord(uint8_t* out, DWORD capacity, DWORD* length, SdkResultCode* rc) {
  uint8_t reply[kReplyReadBytes];
  DWORD got = 0;
  *length = 0;
  if (!ReadJudged(ReplyRule::kAck, reply, &got, rc)) return 0;
  if (got > capacity) {
    *rc = SDK_RC_COMMUNICATION;
    return 0;
  }
  std::memcpy(out, reply, got);
  *length = got;
  return 1;
}

int ReplyReceiver::ReadPayload(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
  uint8_t reply[kReplyReadBytes];
  DWORD got = 0;
  *length = 0;
  if (!ReadJudged(ReplyRule::kAck, reply, &got, rc)) return 0;
  const uint32_t bytes = PayloadLength(reply);
  if (bytes > capacity) {
    *rc = SDK_RC_COMMUNICATION;
    return 0;
  }
  std::memcpy(payload, reply + kReplyHeadBytes, bytes);
  *length = bytes;
  return 1;
}

int ReplyReceiver::ReadU16Payload(uint16_t* value, SdkResultCode* rc) {
  uint8_t payload[kReplyReadBytes];
  DWORD length = 0;
  *value = 0;
  if (!ReadPayload(payload, sizeof payload, &length, rc)) return 0;
  if (length < sizeof *value) {
    *rc = SDK_RC_COMMUNICATION;
    return 0;
  }
  *value = uint16_t(payload[0] | payload[1] << 8);
  return 1;
}

int ReplyReceiver::ReadToneCurveCount(uint16_t* bytes, SdkResultCode* rc) { return ReadU16Payload(bytes, rc); }

int ReplyReceiver::ReadIppTotal(uint16_t* bytes, SdkResultCode* rc) { return ReadU16Payload(bytes, rc); }

// The reply length travels as one byte: a longer payload cannot be reported.
int ReplyReceiver::ReadUniversalReply(uint8_t* payload, DWORD capacity, uint8_t* length, SdkResultCode* rc) {
  DWORD bytes = 0;
  *length = 0;
  if (!ReadPayload(payload, capacity < 255 ? capacity : 255, &bytes, rc)) return 0;
  *length = uint8_t(bytes);
  return 1;
}

int ReplyReceiver::ReadSerialReply(uint8_t serial[8], SdkResultCode* rc) {
  uint8_t payload[kSerialBytes];
  DWORD length = 0;
  if (!ReadPayload(payload, sizeof payload, &length, rc)) return 0;
  if (length != kSerialBytes) {
    *rc = SDK_RC_COMMUNICATION;
    return 0;
  }
  std::memcpy(serial, payload, kSerialBytes);
  return 1;
}

}  // namespace sdk

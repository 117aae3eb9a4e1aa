/*
 * Checks how JudgeReply turns a raw printer reply into a result and an SDK code. A row of kCases
 * gives the header bytes, two bank bytes, the two lengths and the expected verdict; Reply lays the
 * row out as a buffer, and the first test judges it under the row's rule. The second test covers
 * FoldCommunicationCode on its own. No device or shared state is involved, so a further case needs
 * just another row.
 */
#include "host/sdk/reply_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/usb_protocol.h"

namespace {

using sdk::JudgeReply;
using sdk::ReplyRule;

// The two lengths are separate so that a row can announce one size and deliver another. A result
// of 1 does not imply rc 0: the print-ID rows pair 1 with codes from 2200 to 2300, since the reply
// itself was good and the code tells the state.
struct ReplyCase {
  const char* what;
  ReplyRule rule;
  uint8_t kind;
  uint8_t replyClass;
  uint8_t group;
  uint8_t detail;
  uint8_t status;
  uint8_t bank0;
  uint8_t bank1;
  uint16_t lengthField;  // payload length in the header
  uint16_t payloadRead;  // payload bytes actually read
  int result;
  SdkResultCode rc;
};

// A status-sized reply buffer as a read leaves it: zero past the bytes read.
std::vector<uint8_t> Reply(const ReplyCase& c) {
  std::vector<uint8_t> r(sdk::kReplyReadBytes, 0);
  r[0] = c.kind;
  r[1] = c.replyClass;
  r[2] = c.group;
  r[3] = c.detail;
  r[7] = c.status;
  // Low byte first: 246 becomes 0xF6, 0x00.
  r[8] = uint8_t(c.lengthField);
  r[9] = uint8_t(c.lengthField >> 8);
  // Offsets count from the start of the reply, so with the 10-byte head these are payload bytes 35
  // and 43.
  r[45] = c.bank0;
  r[53] = c.bank1;
  return r;
}

constexpr ReplyRule kAck = ReplyRule::kAck;
constexpr ReplyRule kStatus = ReplyRule::kStatus;
constexpr ReplyRule kPrintId = ReplyRule::kPrintId;

// Several codes are sums. Error group 5 gives 3000 plus the detail (74 gives 3074), and groups 1
// to 4 give 4000 plus 100 per group after the first plus the detail, so group 2, detail 9 is 4109.
// In the rows with states 0x31 to 0x37 the code is 2100 plus the low digit, 0x34 being 2104.
// Print-ID codes run from 2200 at 0x61 to 2212 at 0x6D, but 0x70 goes back to 2210. The operator
// details of group 6 follow no such sum.
const ReplyCase kCases[] = {
    // Refusals (kind 2), by class.
    {"refused, bad argument", kAck, 2, 0x01, 0, 0, 0x00, 0, 0, 0, 0, 0, 1006},
    {"refused, not available", kAck, 2, 0x02, 0, 0, 0x00, 0, 0, 0, 0, 0, 2600},
    {"refused, no answer", kAck, 2, 0x03, 0, 0, 0x00, 0, 0, 0, 0, 0, 2600},
    {"refused, no permission", kAck, 2, 0x04, 0, 0, 0x00, 0, 0, 0, 0, 0, 2600},
    {"refused, unknown command", kAck, 2, 0x05, 0, 0, 0x00, 0, 0, 0, 0, 0, 2600},
    {"refused, no page buffer", kAck, 2, 0x21, 0, 0, 0x00, 0, 0, 0, 0, 0, 2100},
    {"refused while printing", kAck, 2, 0x61, 0, 0, 0x61, 0, 0, 0, 0, 0, 2100},
    {"refused in the last printing state", kAck, 2, 0x6D, 0, 0, 0x6D, 0, 0, 0, 0, 0, 2100},
    {"refused, class 0x22", kAck, 2, 0x22, 0, 0, 0x00, 0, 0, 0, 0, 0, 2340},
    {"refused, class 0x23", kAck, 2, 0x23, 0, 0, 0x00, 0, 0, 0, 0, 0, 2341},
    {"refused while initialising", kAck, 2, 0x31, 0, 0, 0x31, 0, 0, 0, 0, 0, 2101},
    {"refused while cooling", kAck, 2, 0x34, 0, 0, 0x34, 0, 0, 0, 0, 0, 2104},
    {"refused while updating", kAck, 2, 0x37, 0, 0, 0x37, 0, 0, 0, 0, 0, 2107},
    {"refused, class matching no rule", kAck, 2, 0x40, 0, 0, 0x00, 0, 0, 0, 0, 0, 2504},
    {"refused in error, paper jam 74", kAck, 2, 0x11, 5, 0x4A, 0x11, 0, 0, 0, 0, 0, 3074},
    {"refused in error, control 3", kAck, 2, 0x11, 1, 3, 0x11, 0, 0, 0, 0, 0, 4003},
    {"refused in error, mechanism 9", kAck, 2, 0x11, 2, 9, 0x11, 0, 0, 0, 0, 0, 4109},
    {"refused in error, sensor 1", kAck, 2, 0x11, 3, 1, 0x11, 0, 0, 0, 0, 0, 4201},
    {"refused in error, temperature 2", kAck, 2, 0x11, 4, 2, 0x11, 0, 0, 0, 0, 0, 4302},
    {"refused in error, cover open", kAck, 2, 0x11, 6, 1, 0x11, 0, 0, 0, 0, 0, 2309},
    {"refused in error, no ribbon", kAck, 2, 0x11, 6, 13, 0x11, 0, 0, 0, 0, 0, 2306},
    {"refused in error, head voltage not tuned", kAck, 2, 0x11, 6, 33, 0x11, 0, 0, 0, 0, 0, 2333},
    {"refused in error, unknown operator detail", kAck, 2, 0x11, 6, 5, 0x11, 0, 0, 0, 0, 0, 2504},
    {"refused in error, unknown group", kAck, 2, 0x11, 7, 1, 0x11, 0, 0, 0, 0, 0, 2504},
    {"print-ID read refused", kPrintId, 2, 0x34, 0, 0, 0x34, 0, 0, 0, 0, 0, 2600},
    {"status read refused", kStatus, 2, 0x35, 0, 0, 0x35, 0, 0, 0, 0, 0, 2105},
    // Accepted replies with and without the right length.
    {"acknowledgement", kAck, 1, 0, 0, 0, 0x00, 0, 0, 0, 0, 1, 0},
    {"payload of the announced length", kAck, 1, 0, 0, 0, 0x00, 0, 0, 8, 8, 1, 0},
    {"payload longer than announced", kAck, 1, 0, 0, 0, 0x00, 0, 0, 20, 25, 0, 2600},
    {"payload shorter than announced", kAck, 1, 0, 0, 0, 0x00, 0, 0, 20, 5, 0, 2600},
    {"kind neither accepted nor refused", kAck, 3, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 2504},
    // The status rule.
    {"status ready", kStatus, 1, 0, 0, 0, 0x00, 0, 0, 246, 246, 1, 0},
    {"preheat, one bank free", kStatus, 1, 0, 0, 0, 0x62, 2, 3, 246, 246, 1, 0},
    {"preheat, both banks busy", kStatus, 1, 0, 0, 0, 0x62, 2, 2, 246, 246, 0, 2100},
    {"ready, one bank empty", kStatus, 1, 0, 0, 0, 0x00, 0, 2, 246, 246, 1, 0},
    {"slitting away, both banks busy", kStatus, 1, 0, 0, 0, 0x70, 1, 1, 246, 246, 0, 2100},
    {"status read short still judged", kStatus, 1, 0, 0, 0, 0x00, 0, 0, 246, 40, 1, 0},
    {"status error, ribbon end", kStatus, 1, 0, 6, 4, 0x11, 0, 0, 246, 246, 0, 2307},
    {"status no page buffer", kStatus, 1, 0, 0, 0, 0x21, 0, 0, 246, 246, 0, 2100},
    {"status paper action", kStatus, 1, 0, 0, 0, 0x33, 0, 0, 246, 246, 0, 2103},
    {"status matching no rule", kStatus, 1, 0, 0, 0, 0x50, 0, 0, 246, 246, 0, 2504},
    // The print-ID rule.
    {"print-ID start of job", kPrintId, 1, 0, 0, 0, 0x61, 0, 0, 246, 246, 1, 2200},
    {"print-ID last printing state", kPrintId, 1, 0, 0, 0, 0x6D, 0, 0, 246, 246, 1, 2212},
    {"print-ID slitting, a blade away: the slitting feed-out", kPrintId, 1, 0, 0, 0, 0x70, 0, 0, 246, 246, 1, 2210},
    {"print-ID ready", kPrintId, 1, 0, 0, 0, 0x00, 0, 0, 246, 246, 1, 2300},
};

TEST(ReplyRules, MapEveryReplyClassAndStatusToItsCode) {
  for (const ReplyCase& c : kCases) {
    const std::vector<uint8_t> reply = Reply(c);
    // The length passed is what was read, not the buffer's size: the row announcing 20 bytes with
    // 25 read passes the head plus 25 and must fail.
    const sdk::ReplyVerdict verdict = JudgeReply(c.rule, reply.data(), sdk::kReplyHeadBytes + c.payloadRead);
    EXPECT_EQ(verdict.result, c.result) << c.what;
    EXPECT_EQ(verdict.rc, c.rc) << c.what;
  }
}

// 2603 and 2605 fold while 2606 stays, so the fold must not be widened to the whole 26xx range.
TEST(ReplyRules, CommunicationCodesFoldInto2600) {
  EXPECT_EQ(sdk::FoldCommunicationCode(2605), 2600);
  EXPECT_EQ(sdk::FoldCommunicationCode(2603), 2600);
  EXPECT_EQ(sdk::FoldCommunicationCode(2606), 2606);
  EXPECT_EQ(sdk::FoldCommunicationCode(2504), 2504);
}

}  // namespace

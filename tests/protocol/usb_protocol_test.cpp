// The shared protocol definition: the command-allowed table by printer
// status in both builds, the page-data length and the bulk framing counts.
#include "protocol/usb_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One command of each row group and one without a row.
constexpr uint16_t kIdleOnly = kCmdPrint;        // refused in set-up and service states
// At 0x11 this command passes, but at 0x34 and 0x61 it is refused while the idle-only one still
// passes, so those statuses tell the two groups apart.
constexpr uint16_t kNotBusy = kCmdSetParameter;  // refused there and while printing or cooling
// The exemption holds only while the status selects a column. At 0x20 and 0x80 the table below
// expects even this command to be refused.
constexpr uint16_t kAlways = kCmdGetErrorLog;    // never refused
constexpr uint16_t kNoRow = 0x4008;

// The cases fill this struct by position, so reordering the members silently changes what each row
// means. A true flag means the command is expected to be refused.
struct AllowCase {
  uint8_t status;
  bool idleOnly, notBusy, always, noRow;  // refused?
  bool model5310;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as AllowCase. The cast makes the status print as a number instead of a character, in
// decimal: 0x31 shows as 49.
void PrintTo(const AllowCase& c, std::ostream* os) {
  *os << "status " << int(c.status) << (c.model5310 ? " on the 5310" : " on the 5360");
}

class AllowTable : public ::testing::TestWithParam<AllowCase> {};

TEST_P(AllowTable, RefusesByStatusColumn) {
  const AllowCase& c = GetParam();
  EXPECT_EQ(IsRefusedByAllowTable(kIdleOnly, c.status, c.model5310), c.idleOnly);
  EXPECT_EQ(IsRefusedByAllowTable(kNotBusy, c.status, c.model5310), c.notBusy);
  EXPECT_EQ(IsRefusedByAllowTable(kAlways, c.status, c.model5310), c.always);
  EXPECT_EQ(IsRefusedByAllowTable(kNoRow, c.status, c.model5310), c.noRow);
}

// The high digit alone does not decide the outcome. 0x34 lets the idle-only command through, while
// 0x31, 0x35 and 0x37 refuse it.
INSTANTIATE_TEST_SUITE_P(
    BothBuilds, AllowTable,
    ::testing::Values(
        // status, idle-only, not-busy, always, no row, model 5310
        AllowCase{0x00, false, false, false, true, false}, AllowCase{0x0F, false, false, false, true, false},
        AllowCase{0x11, false, false, false, true, false}, AllowCase{0x31, true, true, false, true, false},
        AllowCase{0x34, false, true, false, true, false}, AllowCase{0x35, true, true, false, true, false},
        AllowCase{0x37, true, true, false, true, false}, AllowCase{0x61, false, true, false, true, false},
        AllowCase{0x6C, false, true, false, true, false}, AllowCase{0x70, false, true, false, true, false},
        AllowCase{0x20, true, true, true, true, false}, AllowCase{0x80, true, true, true, true, false},
        AllowCase{0x00, false, false, false, true, true}, AllowCase{0x11, false, false, false, true, true},
        AllowCase{0x34, false, true, false, true, true}, AllowCase{0x35, true, true, false, true, true},
        AllowCase{0x61, false, true, false, true, true}, AllowCase{0x6F, false, true, false, true, true},
        // no slitter feed-out on the model 5310: 0x7x selects no column
        AllowCase{0x70, true, true, true, true, true}, AllowCase{0x7F, true, true, true, true, true}),
    [](const ::testing::TestParamInfo<AllowCase>& info) {
      char name[32];
      // Several statuses, such as 0x00 and 0x70, are listed for both models, and test names must
      // be unique within the suite, hence the model suffix. Only letters, digits and underscores
      // are used, as GoogleTest requires: Status70_5310.
      std::snprintf(name, sizeof name, "Status%02X_%s", info.param.status, info.param.model5310 ? "5310" : "5360");
      return std::string(name);
    });

TEST(AllowTableRows, EveryRowGroupAsListed) {
  const uint16_t idleOnly[] = {0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4009, 0x400B, 0x400C, 0x400D, 0x400E, 0x0005};
  const uint16_t notBusy[] = {0x4006, 0x4007, 0x400F, 0x4012, 0xC001, 0xC002,
                              0xC005, 0xC006, 0xC008, 0xC009, 0xC00A, 0x8002};
  const uint16_t always[] = {0x4011, 0x0001, 0x0002, 0x0004, 0x0006, 0x0007,
                             0x0008, 0x0010, 0xC003, 0xC004, 0xC011, 0xC0FF};
  // Two statuses separate the groups: at 0x33 and 0x62 idle-only codes give refused then allowed,
  // not-busy codes refused twice, always codes allowed twice.
  for (bool model5310 : {false, true}) {
    for (uint16_t code : idleOnly) {
      EXPECT_TRUE(IsRefusedByAllowTable(code, 0x33, model5310)) << std::hex << code;
      EXPECT_FALSE(IsRefusedByAllowTable(code, 0x62, model5310)) << std::hex << code;
    }
    for (uint16_t code : notBusy) {
      EXPECT_TRUE(IsRefusedByAllowTable(code, 0x33, model5310)) << std::hex << code;
      EXPECT_TRUE(IsRefusedByAllowTable(code, 0x62, model5310)) << std::hex << code;
      // A code without a row would also be refused at 0x33 and 0x62, so only this check at 0x11
      // proves that the code is really listed.
      EXPECT_FALSE(IsRefusedByAllowTable(code, 0x11, model5310)) << std::hex << code;
    }
    for (uint16_t code : always) {
      EXPECT_FALSE(IsRefusedByAllowTable(code, 0x33, model5310)) << std::hex << code;
      EXPECT_FALSE(IsRefusedByAllowTable(code, 0x62, model5310)) << std::hex << code;
    }
  }
}

TEST(CommandTable, UnknownCodesAreNotInIt) {
  for (uint16_t code : {0x4008, 0x400A, 0x0003, 0x8001, 0xC007, 0x0000, 0xFFFF}) {
    EXPECT_EQ(FindHostCommand(static_cast<uint16_t>(code)), nullptr) << std::hex << code;
  }
  // A fatal assertion, because the next line dereferences the result.
  ASSERT_NE(FindHostCommand(kCmdGetStatus), nullptr);
  EXPECT_STREQ(FindHostCommand(kCmdGetStatus)->pszName, "Get Status Command");
  EXPECT_EQ(FindHostCommand(kCmdUniversal)->usMailboxCode, 0x80FF);
  EXPECT_EQ(FindHostCommand(kCmdClockRead)->usMailboxCode, kMailboxLocal);
}

TEST(ReplyHeader, KindFollowsClass) {
  EXPECT_EQ(ReplyKindOf(kReplyClassDone), kReplyKindAccepted);
  for (uint8_t c : {1, 2, 3, 4, 5, 0x11, 0x21, 0x35, 0x61}) EXPECT_EQ(ReplyKindOf(c), kReplyKindRefused);
}

// Builds the parameters for the length tests from the four fields they vary.
PrintCommandParams Page(uint16_t width, uint16_t height, uint16_t copies, uint8_t optionB) {
  PrintCommandParams p;
  // Clears the remaining fields so that the expected lengths cannot depend on leftover stack
  // contents.
  std::memset(&p, 0, sizeof p);
  p.usWidth = width;
  p.usHeight = height;
  p.usCopies = copies;
  p.ucOptionB = optionB;
  return p;
}

// The expected length is 8 * width * lines + 7936. For 1844 by 1240 that is 18292480 + 7936 =
// 18300416.
TEST(PageData, LengthFollowsHeightCopiesAndExtraLines) {
  EXPECT_EQ(PageDataLength(Page(1844, 1240, 1, 0), 0), 18300416u);
  EXPECT_EQ(PageDataLength(Page(1844, 2492, 1, 0), 0), 8u * 1844 * 2492 + 7936);
  // One line above 2492 switches the count to a fixed 7302 lines, not 2493.
  EXPECT_EQ(PageDataLength(Page(1844, 2493, 1, 0), 0), 8u * 1844 * 7302 + 7936);  // panorama
  // Two copies count as one page of 2492 lines, which equals 2 * 1240 + 12, only when the combined
  // option is set. Without it, the next check expects the length of a single copy.
  EXPECT_EQ(PageDataLength(Page(1844, 1240, 2, kOptionBCombinedPage), 0), 8u * 1844 * 2492 + 7936);
  EXPECT_EQ(PageDataLength(Page(1844, 1240, 2, 0), 0), 8u * 1844 * 1240 + 7936);
  // The extra lines join the height before the multiplication: 1240 + 12 = 1252.
  EXPECT_EQ(PageDataLength(Page(1844, 1240, 1, 0), 12), 8u * 1844 * 1252 + 7936);
  // With zero width the line part vanishes, extra lines included, and only the constant 7936
  // remains.
  EXPECT_EQ(PageDataLength(Page(0, 1240, 1, 0), 12), 7936u);
}

TEST(PageData, ReceiveIsRoundedToEven) {
  EXPECT_EQ(BulkOutLength(0), 0u);
  EXPECT_EQ(BulkOutLength(7), 8u);
  EXPECT_EQ(BulkOutLength(1536), 1536u);
}

TEST(BulkIn, PacketCounts) {
  EXPECT_EQ(BulkPacketCount(kToneCurveBytes, kToneCurveChunk), 96u);
  // A partial last packet counts as a whole one. The next check leaves 112 bytes after 53 full
  // chunks, so a chunk is 192 bytes and 10288 bytes need 54 packets.
  EXPECT_EQ(BulkPacketCount(10288, kIppBlockChunk), 54u);
  EXPECT_EQ(10288u - 53u * kIppBlockChunk, 112u);
  EXPECT_EQ(BulkPacketCount(0, kIppBlockChunk), 0u);
}

TEST(ParamTable, EntriesPerBuild) {
  EXPECT_EQ(FindHostParam(0, false), nullptr);
  ASSERT_NE(FindHostParam(62, false), nullptr);
  EXPECT_STREQ(FindHostParam(62, false)->pszLabel, "Driver Mode");
  EXPECT_EQ(FindHostParam(49, true)->lMax, 150);
  // These ids exist only in the 5360 table, so a lookup for the 5310 must return null instead of
  // falling back to the other build's entry. Id 216 below is the reverse case.
  for (uint8_t id : {18, 19, 148, 149, 194, 195, 196, 242, 243, 244, 245, 246, 247, 248}) {
    EXPECT_NE(FindHostParam(id, false), nullptr) << int(id);
    EXPECT_EQ(FindHostParam(id, true), nullptr) << int(id);
  }
  EXPECT_EQ(FindHostParam(216, false), nullptr);
  ASSERT_NE(FindHostParam(216, true), nullptr);
  EXPECT_STREQ(FindHostParam(216, true)->pszLabel, "7000PUMode:");
  EXPECT_EQ(FindHostParam(227, false), nullptr);
  // Masking first lets the entry carry other flags without failing the check.
  EXPECT_EQ(FindHostParam(240, true)->ucFlags & kParamCounter, kParamCounter);
}

// Each build's entry carries its own setting's default.
TEST(ParamTable, SensorDefaultsPerBuild) {
  // Both lookups are asserted before either is dereferenced. The same id yields 4 on one build and
  // 0 on the other, so a single shared entry would fail one of the two comparisons.
  ASSERT_NE(FindHostParam(146, false), nullptr);
  ASSERT_NE(FindHostParam(146, true), nullptr);
  EXPECT_EQ(FindHostParam(146, false)->lDefault, 4);
  EXPECT_EQ(FindHostParam(146, true)->lDefault, 0);
}

}  // namespace

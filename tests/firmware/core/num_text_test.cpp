/*
 * Checks the helpers that turn numbers into text or digit arrays and parse hex, each against
 * literal results. The tests share no state: a test fills its own local buffer and compares it
 * before the next call overwrites it. Fixed-width conversions keep the low digits when the number
 * is too long, so 123456 in four places gives 3456.
 */
#include "firmware/core/num_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NumText, FixedWidthText) {
  char buf[16];
  EXPECT_STREQ(HexToText(buf, 0x1AF, 4), "01AF");
  EXPECT_STREQ(HexToText(buf, 0x1AF, 2), "AF");
  EXPECT_STREQ(HexToText(buf, 0xDEADBEEF, 10), "00DEADBEEF");  // digits above the eighth are 0
  EXPECT_STREQ(DecToText(buf, 123456, 4), "3456");
  EXPECT_STREQ(DecToText(buf, 7, 3), "007");
  // The width counts digits only and the sign comes on top, so INT32_MIN in 10 places takes 11
  // characters plus the terminator.
  EXPECT_STREQ(SignedDecToText(buf, -42, 3), "-042");
  EXPECT_STREQ(SignedDecToText(buf, 0, 2), " 00");
  EXPECT_STREQ(SignedDecToText(buf, 5, 1), "+5");
  EXPECT_STREQ(SignedDecToText(buf, INT32_MIN, 10), "-2147483648");
}

TEST(NumText, ParseHex) {
  struct Case {
    const char* text;
    int32_t n;
    uint32_t value;
  };
  // One bad character makes the whole result 0: "1G" does not give the 1 already read.
  const Case cases[] = {{"1f", 2, 31}, {"1G", 2, 0},    {"00A0", 4, 160}, {"FFFFFFFF", 8, 0xFFFFFFFF},
                        {"12", 0, 0},  {"aB", 2, 0xAB}, {"1 ", 2, 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseHex(c.text, c.n), c.value) << c.text;
}

TEST(NumText, Digits) {
  uint32_t d[8];
  DecToDigits(d, 40, 4);
  // Places left of the first significant digit hold 11, while zeros inside or at the end stay 0;
  // the value 0 still shows one 0.
  EXPECT_EQ(std::vector<uint32_t>(d, d + 4), (std::vector<uint32_t>{11, 11, 4, 0}));
  DecToDigits(d, 0, 3);
  EXPECT_EQ(std::vector<uint32_t>(d, d + 3), (std::vector<uint32_t>{11, 11, 0}));
  DecToDigits(d, 1205, 4);
  EXPECT_EQ(std::vector<uint32_t>(d, d + 4), (std::vector<uint32_t>{1, 2, 0, 5}));
  HexToDigits(d, 0x1AF, 4);
  EXPECT_EQ(std::vector<uint32_t>(d, d + 4), (std::vector<uint32_t>{0, 1, 10, 15}));
}

TEST(NumText, BytesAndUnsigned) {
  char buf[16];
  const uint8_t bytes[] = {0x00, 0x9A, 0xFF};
  BytesToHexText(buf, bytes, 3);
  EXPECT_STREQ(buf, "009AFF");
  EXPECT_EQ(UDecToText(buf, 0), 1u);
  EXPECT_STREQ(buf, "0");
  EXPECT_EQ(UDecToText(buf, 4294967295u), 10u);
  EXPECT_STREQ(buf, "4294967295");
}

}  // namespace

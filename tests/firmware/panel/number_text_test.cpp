// The number text that the panel screens copy characters from.
#include "firmware/panel/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Every result has the full ten characters, with blanks or zeros between the edge and the digits.
// With zero padding the sign moves to the front: -42 becomes "-000000042".
TEST(NumberText, DecimalIsTenRightAlignedCharacters) {
  struct Case {
    int32_t value;
    uint32_t padding;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "         0"},
      {42, 0, "        42"},
      {-42, 0, "       -42"},
      {42, kPadWithZeros, "0000000042"},
      {-42, kPadWithZeros, "-000000042"},
      {2147483647, 0, "2147483647"},
      {-999999999, 0, "-999999999"},
      {0, kPadWithZeros, "0000000000"},
      {-56, kPadWithZeros, "-000000056"},
      // Below the lowest nine-digit value the sign would not fit.
      {-1000000000, 0, "-999999999"},
      {INT32_MIN, kPadWithZeros, "-999999999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(FormatDecimal(c.value, c.padding)), c.text) << c.value;
    // Two zero bytes must follow the text even when a value such as 2147483647 fills all ten
    // places.
    EXPECT_EQ(std::memcmp(g_ausNumText + kNumberTextLength, "\0\0", 2), 0);
  }
}

TEST(NumberText, HexIsTwoBlanksAndEightDigits) {
  EXPECT_EQ(std::string(FormatHex(0x1AF)), "  000001AF");
  EXPECT_EQ(std::string(FormatHex(0xDEADBEEF)), "  DEADBEEF");
  // The buffer holds the latest text only: the digits of 0x1AF are already gone.
  EXPECT_EQ(std::string(g_ausNumText), "  DEADBEEF");
  // The value is taken as unsigned, so all bits set gives eight F digits and no minus sign.
  EXPECT_EQ(std::string(FormatHex(0xFFFFFFFF)), "  FFFFFFFF");
}

}  // namespace

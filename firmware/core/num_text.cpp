/*
 * Turns numbers into text or separate digits, and hexadecimal text back into a number, without
 * checking buffer sizes. The fixed-width conversions drop high digits that do not fit and fill
 * short values with zeros, which DecToDigits then blanks. UDecToText instead sizes its result by
 * the value.
 */
#include "firmware/core/num_text.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The i-th hexadecimal digit of value, counted from the least significant;
// digits above the eighth are zero.
uint32_t HexDigit(uint32_t value, uint32_t i) { return i < 8 ? (value >> (4 * i)) & 15 : 0; }

}  // namespace

// Needs n + 1 characters. 0x1A2 gives "A2" with n = 2 and "01A2" with n = 4.
char* HexToText(char* buf, uint32_t value, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) buf[i] = kHexDigits[HexDigit(value, n - 1 - i)];
  buf[n] = '\0';
  return buf;
}

char* DecToText(char* buf, uint32_t value, uint32_t n) {
  for (uint32_t i = n; i > 0; --i) {
    buf[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  buf[n] = '\0';
  return buf;
}

char* SignedDecToText(char* buf, int32_t value, uint32_t n) {
  buf[0] = value < 0 ? '-' : value == 0 ? ' ' : '+';
  // Negating as unsigned keeps the smallest int32_t defined, as its magnitude 2147483648 does not
  // fit an int32_t.
  const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  DecToText(buf + 1, magnitude, n);
  return buf;
}

uint32_t ParseHex(const char* text, int32_t n) {
  uint32_t value = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      // A bad character, or the terminator of a text shorter than n, gives 0, which looks the same
      // as a parsed zero.
      return 0;
    }
    value = value << 4 | digit;
  }
  return value;
}

void HexToDigits(uint32_t* digits, uint32_t value, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) digits[i] = HexDigit(value, n - 1 - i);
}

void DecToDigits(uint32_t* digits, uint32_t value, int32_t n) {
  for (int32_t i = n; i > 0; --i) {
    digits[i - 1] = value % 10;
    value /= 10;
  }
  // Stops before the last digit, so 0 with n = 3 becomes 11, 11, 0.
  for (int32_t i = 0; i < n - 1 && digits[i] == 0; ++i) digits[i] = kBlankDigit;
}

void BytesToHexText(char* out, const uint8_t* bytes, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
  out[n > 0 ? 2 * n : 0] = '\0';
}

uint32_t UDecToText(char* buf, uint32_t value) {
  // Ten characters hold the largest uint32_t, 4294967295.
  char reversed[10];
  uint32_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (uint32_t i = 0; i < count; ++i) buf[i] = reversed[count - 1 - i];
  buf[count] = '\0';
  return count;
}

#include "firmware/panel/number_text.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/crt.h"

FW_RAM char g_ausNumText[kNumberTextLength + 2];

namespace {

// Keeps the last 10 characters of a formatted number (only -2147483648 has
// more) and the two zero bytes.
const char* KeepNumberText(const char* text, int length) {
  const size_t n = static_cast<size_t>(length);
  std::memcpy(g_ausNumText, text + (n > kNumberTextLength ? n - kNumberTextLength : 0), kNumberTextLength);
  g_ausNumText[kNumberTextLength] = '\0';
  g_ausNumText[kNumberTextLength + 1] = '\0';
  return g_ausNumText;
}

}  // namespace

const char* FormatDecimal(int32_t value, uint32_t padding) {
  char text[16];
  const int length =
      std::snprintf(text, sizeof(text), padding == kPadWithZeros ? "%010ld" : "%10ld", static_cast<long>(value));
  return KeepNumberText(text, length);
}

const char* FormatHex(uint32_t value) {
  char text[16];
  const int length = std::snprintf(text, sizeof(text), "  %08lX", static_cast<unsigned long>(value));
  return KeepNumberText(text, length);
}

#include "firmware/panel/number_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/kernel/crt.h"

FW_RAM char g_ausNumText[kNumberTextLength + 2];

namespace {

// Ten characters hold a sign and nine digits: lower values would lose the
// sign, so they show as the lowest one.
constexpr int32_t kLowestShown = -999999999;

const char* EndNumberText() {
  g_ausNumText[kNumberTextLength] = '\0';
  g_ausNumText[kNumberTextLength + 1] = '\0';
  return g_ausNumText;
}

}  // namespace

const char* FormatDecimal(int32_t value, uint32_t padding) {
  std::snprintf(g_ausNumText, kNumberTextLength + 1, padding == kPadWithZeros ? "%010ld" : "%10ld",
                static_cast<long>(std::max(value, kLowestShown)));
  return EndNumberText();
}

const char* FormatHex(uint32_t value) {
  std::snprintf(g_ausNumText, kNumberTextLength + 1, "  %08lX", static_cast<unsigned long>(value));
  return EndNumberText();
}

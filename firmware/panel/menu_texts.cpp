/*
 * Formats printf-style text into exactly one 16-character panel line, for a caller's buffer or
 * directly for the display.
 */
#include "firmware/panel/menu_texts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "firmware/core/lcd.h"

namespace {

void FormatInto(char (&line)[kMenuLabelSize], const char* format, va_list args) {
  char text[64];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  // vsnprintf returns the untruncated length, so 70 is limited to 16, and a negative error result
  // gives a blank line.
  const size_t kept = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), kPanelLineLength);
  std::memcpy(line, text, kept);
  std::memset(line + kept, ' ', kPanelLineLength - kept);
  line[kPanelLineLength] = '\0';
}

}  // namespace

void FormatPanelLine(char (&line)[kMenuLabelSize], const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(line, format, args);
  va_end(args);
}

void ShowPanelLine(const char* format, ...) {
  char line[kMenuLabelSize];
  va_list args;
  va_start(args, format);
  FormatInto(line, format, args);
  va_end(args);
  g_cLcd.WriteLine(line);
}

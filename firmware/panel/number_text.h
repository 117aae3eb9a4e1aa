// The number text shared by the panel screens: a number formatted as 10
// characters, followed by two zero bytes. Screens copy its last characters
// into the panel text image.
#pragma once

#include <cstdint>

constexpr uint32_t kNumberTextLength = 10;
constexpr uint32_t kPadWithZeros = 1;

extern char g_ausNumText[kNumberTextLength + 2];

// Right-aligned decimal, padded with "0" (padding kPadWithZeros) or blanks
// (any other padding); a negative value has its sign before the first digit
// and shows as -999999999 at the lowest. Returns the number text.
const char* FormatDecimal(int32_t value, uint32_t padding);
// Two blanks and 8 upper-case hexadecimal digits. Returns the number text.
const char* FormatHex(uint32_t value);

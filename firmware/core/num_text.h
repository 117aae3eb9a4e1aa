// Number-to-text and text-to-number helpers for panel texts, log lines and
// image headers. They write into buffers the caller owns and sizes.
#pragma once

#include <cstdint>

char* HexToText(char* buf, uint32_t value, uint32_t n);
char* DecToText(char* buf, uint32_t value, uint32_t n);
char* SignedDecToText(char* buf, int32_t value, uint32_t n);
uint32_t ParseHex(const char* text, int32_t n);
void HexToDigits(uint32_t* digits, uint32_t value, uint32_t n);
void DecToDigits(uint32_t* digits, uint32_t value, int32_t n);
void BytesToHexText(char* out, const uint8_t* bytes, int32_t n);
uint32_t UDecToText(char* buf, uint32_t value);

// The digit code that DecToDigits puts for a leading zero.
constexpr uint32_t kBlankDigit = 11;

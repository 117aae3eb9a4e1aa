#include "firmware/core/lcd.h"

#include <cstring>

#include "platform/kernel/crt.h"

FW_OBJECT(CLcd, g_cLcd);

namespace {

FW_RAM uint16_t g_usLcdInstances;

constexpr uint16_t kPositions = 32;

}  // namespace

CLcd::CLcd() : m_ausText{} { g_usLcdInstances = 1; }

int32_t CLcd::InitDevice() { return 0; }
int32_t CLcd::InitScreen() { return 0; }
int32_t CLcd::Refresh() { return 0; }

int32_t CLcd::WriteText(const char* text, uint16_t start, uint16_t count) {
  // Characters beyond position 31 are dropped, and a terminator does not end the copy.
  for (uint16_t i = 0; i < count && start + i < kPositions; ++i) {
    const uint16_t position = start + i;
    uint16_t& word = m_ausText[position / 2];
    const uint8_t c = static_cast<uint8_t>(text[i]);
    // Only one half changes: position 13 is the low byte of word 6, 14 the high byte of word 7.
    word = position % 2 == 0 ? static_cast<uint16_t>((word & 0x00FF) | c << 8)
                             : static_cast<uint16_t>((word & 0xFF00) | c);
  }
  return Refresh();
}

// The text must supply 16 characters, padded with blanks if shorter.
int32_t CLcd::WriteLine(const char* text) {
  for (int i = 0; i < 8; ++i) {
    m_ausText[i] =
        static_cast<uint16_t>(static_cast<uint8_t>(text[2 * i]) << 8 | static_cast<uint8_t>(text[2 * i + 1]));
  }
  return Refresh();
}

// Fills 16 bytes without a terminator.
int32_t CLcd::ReadLine(char* buffer) {
  for (int i = 0; i < 8; ++i) {
    buffer[2 * i] = static_cast<char>(m_ausText[i] >> 8);
    buffer[2 * i + 1] = static_cast<char>(m_ausText[i] & 0xFF);
  }
  return 0;
}

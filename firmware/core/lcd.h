// The panel's two-line text image: 32 characters in 16 halfwords, the
// character of an even position in the high byte. The host reads line 1.
#pragma once

#include <cstdint>

class CLcd {
 public:
  CLcd();
  int32_t InitDevice();
  int32_t InitScreen();
  int32_t WriteText(const char* text, uint16_t start, uint16_t count);
  int32_t WriteLine(const char* text);
  int32_t ReadLine(char* buffer);

 private:
  int32_t Refresh();  // there is no local display device

  uint16_t m_ausText[16];
};

extern CLcd& g_cLcd;

// The counters' panel screens, defined here with the rest of the panel.
#include "firmware/core/counter.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/panel/number_text.h"

namespace {

constexpr uint16_t kLineLength = 16;

// Decimal field width by slot size: 1 byte 4, 2 bytes 6, more 9.
uint16_t DecimalWidth(uint32_t slot_size) { return slot_size == 1 ? 4 : slot_size == 2 ? 6 : 9; }

}  // namespace

int32_t CCounter::Show(uint32_t base) {
  g_cLcd.WriteText(m_pcLabel, 0, kLineLength);
  const char* text;
  uint16_t width;
  if (base == 10) {
    text = FormatDecimal(static_cast<int32_t>(m_ulCount), 0);
    width = DecimalWidth(m_ulSlotSize);
  } else {
    text = FormatHex(m_ulCount);
    width = static_cast<uint16_t>(2 * m_ulSlotSize);
  }
  g_cLcd.WriteText(text + kNumberTextLength - width, static_cast<uint16_t>(kLineLength - width), width);
  return 0;
}
int32_t CCounter::ShowResetScreen(uint32_t base) {
  for (;;) {
    Show(base);
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) return 0;
    if (key != kKeyEnter) continue;
    g_cLcd.WriteLine("RESET ?         ");
    if (WaitPanelKey() == kKeyEnter) Reset();
  }
}

#include "firmware/app/app_helpers.h"

#include "firmware/panel/key_mng.h"
#include "firmware/panel/lcd.h"
#include "platform/kernel/crt.h"

FW_RAM int32_t g_lStpmOnSec;

// The panel menu is an action of the printer state machine; without that
// machine no menu action can be pending, so there is nothing to close.
int32_t OnUsbMenuLevelReset() { return 0; }

void WaitKeyBlinking(const char* text_a, const char* text_b, uint32_t period_ms, uint32_t* key) {
  for (const char* text = text_a;; text = text == text_a ? text_b : text_a) {
    g_cLcd.WriteLine(text);
    if (g_cKeyMng.WaitKey(period_ms, key) == 1) return;
  }
}

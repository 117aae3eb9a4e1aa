// The slitter unit's service screens, defined here with the rest of the
// panel.
#include "firmware/base/model.h"
#if !MODEL_5310
#include <cstdio>

#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"

// Enter toggles the pinch and Clear leaves. The error latch is set aside and zeroed for the test,
// then put back on the way out, so whatever the test itself latches is dropped.
int32_t CSlitPinch::TestScreen() {
  const uint32_t latch = m_ulErrorLatch;
  m_ulErrorLatch = 0;
  for (;;) {
    static const char* const kPositions[] = {":Undef", ":   Up", ": Down"};
    g_cLcd.WriteLine("SlitPinch       ");
    // The position indexes the table directly, so it must stay within 0 to 2; a further position
    // would need its own text here.
    g_cLcd.WriteText(kPositions[m_usPosition], 10, 6);
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) break;
    // From the undefined position the first Enter moves the pinch up, and the next one can then
    // take it down.
    if (key == kKeyEnter) Move(m_usPosition == kSlitPinchUp ? kSlitPinchDown : kSlitPinchUp);
  }
  m_ulErrorLatch = latch;
  return 0;
}

namespace {

constexpr int32_t kSlitterTargetMax = 1522;
constexpr int32_t kSlitterTargetDefault = 300;
constexpr uint32_t kSlitterSettleMs = 1000;
constexpr uint32_t kSlitterBlinkMs = 500;

}  // namespace

int32_t CSlitter::TestScreen() {
  const uint8_t blocked = m_ucBlocked;
  m_ucBlocked = 0;
  CSettingValue duty("Duty [%]:       ", 0, kSlitterMaxDuty, nullptr, kSlitterDefaultDuty);
  CSettingValue target("Target Dots:    ", 0, kSlitterTargetMax, nullptr, kSlitterTargetDefault);
  for (;;) {
    int32_t dots = 0;
    target.Get(&dots);
    // Sixteen characters and the closing zero: "To Slit " takes 8, the number 4 and "dots" 4.
    char line[17];
    if (m_ulState == kSlitterHome) {
      std::snprintf(line, sizeof line, "To Slit %4ludots", static_cast<unsigned long>(dots));
    } else {
      std::snprintf(line, sizeof line, "To Home         ");
    }
    g_cLcd.WriteLine(line);
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) break;
    if (key == kKeyMenu) target.EditDecimal();
    if (key == kKeyAdvance) duty.EditDecimal();
    if (key != kKeyEnter) continue;

    int32_t percent = 0;
    duty.Get(&percent);
    // The duty is set ahead of both directions, so an edited value also holds for the way home.
    SetDuty(static_cast<uint32_t>(percent));
    if (m_ulState != kSlitterHome) {
      MoveHome();
      continue;
    }
    MoveToSlit(dots);
    // The encoder is read a second after the move, so that travel after the stop is counted too.
    WaitMs(kSlitterSettleMs);
    uint32_t count = 0;
    m_pcEncoder->Read(&count);
    const uint32_t goal = m_sActive.ulTarget;
    char counts[32], overrun[32];  // the panel takes the first 16 characters
    std::snprintf(counts, sizeof counts, "%6lu - %6lu ", static_cast<unsigned long>(count),
                  static_cast<unsigned long>(goal));
    // The subtraction is unsigned, so a count short of the goal must give 0 instead of wrapping:
    // 310 against 300 converts 10 slits, 290 against 300 converts 0.
    std::snprintf(overrun, sizeof overrun, "Overrun:%4ludots",
                  static_cast<unsigned long>(SlitsToDots(count > goal ? count - goal : 0)));
    uint32_t any = 0;
    WaitKeyBlinking(counts, overrun, kSlitterBlinkMs, &any);
  }
  ClearTravel();
  m_ucBlocked = blocked;
  return 0;
}
#endif

#include "firmware/core/key_mng.h"

#include "firmware/core/abort_check.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/lcd.h"
#include "firmware/core/quit_main_loop.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CKeyStateRelease1, g_cKeyStateRelease1);
FW_OBJECT(CKeyStateRelease2, g_cKeyStateRelease2);
FW_OBJECT(CKeyStateInc1, g_cKeyStateInc1);
FW_OBJECT(CKeyStateInc2, g_cKeyStateInc2);
FW_OBJECT(CKeyStateInc3, g_cKeyStateInc3);
FW_OBJECT(CKeyStateDec1, g_cKeyStateDec1);
FW_OBJECT(CKeyStateDec2, g_cKeyStateDec2);
FW_OBJECT(CKeyStateDec3, g_cKeyStateDec3);
FW_OBJECT(CKeyStateEnter, g_cKeyStateEnter);
FW_OBJECT(CKeyStateMenu, g_cKeyStateMenu);
FW_OBJECT(CKeyStateFeed, g_cKeyStateFeed);
FW_OBJECT(CKeyStateClear, g_cKeyStateClear);
FW_OBJECT(CKeyMng, g_cKeyMng);
// A control transfer closes a session whose level is not the normal one, so
// the level starts there.
FW_RAM uint32_t g_ulMenuExitReq;
// The key waits watch it (firmware/core/quit_main_loop.h).
FW_RAM uint32_t g_ulQuitMainLoop;

namespace {

struct SKeyCode {
  uint32_t ulRaw;
  uint32_t ulCode;
};

// Raw key bits: 1 +, 2 -, 4 Menu, 8 Enter, 16 Advance, 32 Clear. Only these
// values and combinations make a key.
constexpr SKeyCode kKeyCodes[] = {
    {1, 7},  {2, 8},  {4, 1},   {8, 3},   {16, 5},  {32, 6},  {3, 9},   {5, 19},
    {6, 12}, {7, 10}, {12, 13}, {26, 15}, {29, 11}, {48, 14}, {60, 16},
};

}  // namespace

CKeyMng::CKeyMng() : m_pKeyState(&g_cKeyStateRelease2), m_ulCheckMask(0), m_ulRawKey(0) {}

int32_t CKeyMng::SetCheckMask(uint32_t mask) {
  m_ulCheckMask = mask;
  return 0;
}

int32_t CKeyMng::SetRawKey(uint32_t raw) {
  m_ulRawKey = raw;
  return 0;
}

int32_t CKeyMng::GetKey(uint32_t* key) {
  if (g_ulQuitMainLoop || g_ulMenuExitReq) {
    *key = kKeyClear;
    return 1;
  }
  int32_t result = 0;
  if (m_ulRawKey != 0) {
    *key = 0;
    for (const SKeyCode& entry : kKeyCodes) {
      if (entry.ulRaw == m_ulRawKey) {
        *key = entry.ulCode;
        result = 1;
      }
    }
    m_ulRawKey = 0;
  }
  // The checks a panel dialogue asks for (the cover while the menu runs);
  // what they find is raised, not returned.
  SeqCheckAbort(m_ulCheckMask);
  return result;
}

int32_t CKeyMng::WaitKey(uint32_t timeout_ms, uint32_t* key) {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  for (;;) {
    uint32_t code = 0;
    const bool got = GetKey(&code) == 1 && code != 0;
    const bool timed_out = !got && g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs()) >= timeout_ms;
    PumpHostChannel();
    if (got) {
      *key = code;
      return 1;
    }
    if (timed_out) return 0;
  }
}

uint32_t WaitPanelKey() {
  uint32_t key = 0;
  while (g_cKeyMng.WaitKey(1, &key) == 0) {
  }
  return key;
}

int32_t WaitAnyKey() {
  WaitPanelKey();
  return 0;
}

void WaitKeyBlinking(const char* text_a, const char* text_b, uint32_t period_ms, uint32_t* key) {
  for (const char* text = text_a;; text = text == text_a ? text_b : text_a) {
    g_cLcd.WriteLine(text);
    if (g_cKeyMng.WaitKey(period_ms, key) == 1) return;
  }
}

// Panel key input: the host injects raw key bits; a key poll turns them into
// one key code, and a key wait keeps the host channel served.
#pragma once

#include <cstdint>

// Key codes.
constexpr uint32_t kKeyMenu = 1;
constexpr uint32_t kKeyEnter = 3;
constexpr uint32_t kKeyAdvance = 5;
constexpr uint32_t kKeyClear = 6;
constexpr uint32_t kKeyPlus = 7;
constexpr uint32_t kKeyMinus = 8;

class CKeyMng {
 public:
  CKeyMng();
  int32_t SetRawKey(uint32_t raw);
  int32_t GetKey(uint32_t* key);
  int32_t WaitKey(uint32_t timeout_ms, uint32_t* key);

 private:
  uint32_t m_ulRawKey;
};

extern CKeyMng& g_cKeyMng;

// Waits in 1 ms rounds, serving the host channel, until a key comes; returns
// its code.
uint32_t WaitPanelKey();
// Shows text A and text B on line 1 by turns, each for the period, until a
// key comes; stores its code.
void WaitKeyBlinking(const char* text_a, const char* text_b, uint32_t period_ms, uint32_t* key);

// The panel menu level; 223 is the normal level.
constexpr uint32_t kMenuLevelNormal = 223;
constexpr uint32_t kMenuLevelService = 212;
constexpr uint32_t kMenuLevelEngineering = 179;
// The host closed its panel session.
constexpr uint32_t kMenuLevelClosed = 255;
extern uint32_t g_ulMenuLevel;
extern uint32_t g_ulMenuExitReq;

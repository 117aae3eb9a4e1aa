// Panel key input: the host injects raw key bits; a key poll turns them into
// one key code, and a key wait keeps the host channel served.
#pragma once

#include <cstdint>

#include "firmware/base/menu_level.h"

// Key codes.
constexpr uint32_t kKeyMenu = 1;
constexpr uint32_t kKeyEnter = 3;
constexpr uint32_t kKeyAdvance = 5;
constexpr uint32_t kKeyClear = 6;
constexpr uint32_t kKeyPlus = 7;
constexpr uint32_t kKeyMinus = 8;

// The key states of the panel. They hold nothing and decoding does not
// consult them: a key is mapped from its raw bits directly.
class CKeyState {
 public:
  virtual ~CKeyState() = default;
};
class CKeyStateRelease1 : public CKeyState {};
class CKeyStateRelease2 : public CKeyState {};
class CKeyStateInc1 : public CKeyState {};
class CKeyStateInc2 : public CKeyState {};
class CKeyStateInc3 : public CKeyState {};
class CKeyStateDec1 : public CKeyState {};
class CKeyStateDec2 : public CKeyState {};
class CKeyStateDec3 : public CKeyState {};
class CKeyStateEnter : public CKeyState {};
class CKeyStateMenu : public CKeyState {};
class CKeyStateFeed : public CKeyState {};
class CKeyStateClear : public CKeyState {};

extern CKeyStateRelease1& g_cKeyStateRelease1;
extern CKeyStateRelease2& g_cKeyStateRelease2;
extern CKeyStateInc1& g_cKeyStateInc1;
extern CKeyStateInc2& g_cKeyStateInc2;
extern CKeyStateInc3& g_cKeyStateInc3;
extern CKeyStateDec1& g_cKeyStateDec1;
extern CKeyStateDec2& g_cKeyStateDec2;
extern CKeyStateDec3& g_cKeyStateDec3;
extern CKeyStateEnter& g_cKeyStateEnter;
extern CKeyStateMenu& g_cKeyStateMenu;
extern CKeyStateFeed& g_cKeyStateFeed;
extern CKeyStateClear& g_cKeyStateClear;

class CKeyMng {
 public:
  CKeyMng();
  // The abort checks every key poll runs (the sequences' mask bits).
  int32_t SetCheckMask(uint32_t mask);
  // A later injection before the next poll replaces this one.
  int32_t SetRawKey(uint32_t raw);
  // 1 and the key's code, or 0; an injected key is consumed by one poll.
  int32_t GetKey(uint32_t* key);
  // 1 and the key's code, or 0 at the time-out; serves the host channel.
  int32_t WaitKey(uint32_t timeout_ms, uint32_t* key);

 private:
  [[maybe_unused]] const CKeyState* m_pKeyState;  // never changes: decoding does not consult it
  uint32_t m_ulCheckMask;
  uint32_t m_ulRawKey;
};

extern CKeyMng& g_cKeyMng;

// Waits in 1 ms rounds, serving the host channel, until a key comes; returns
// its code.
uint32_t WaitPanelKey();
// Shows text A and text B on line 1 by turns, each for the period, until a
// key comes; stores its code.
void WaitKeyBlinking(const char* text_a, const char* text_b, uint32_t period_ms, uint32_t* key);

extern uint32_t g_ulMenuExitReq;

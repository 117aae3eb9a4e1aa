// The ribbon's RF-tag manager.
#pragma once

#include <cstdint>

class CRftagMng {
 public:
  uint32_t getRemaining();
  // 1 once a ribbon's tag has been read and accepted.
  uint32_t isVerified();
};

// The application's manager, set by the start-up.
extern CRftagMng* g_pRftagMng;

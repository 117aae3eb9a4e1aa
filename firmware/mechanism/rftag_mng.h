// The ribbon's RF-tag manager.
#pragma once

#include <cstdint>

// The tag's blocks 0 to 55 as the reader delivers them; blocks not read
// stay 0.
struct SRftagBlock {
  uint32_t aulBlocks[56];
};
static_assert(sizeof(SRftagBlock) == 224, "tag block copy");

class CRftagMng {
 public:
  uint32_t getRemaining();
  // The tag's 8-byte UID.
  int32_t getUID(uint8_t* uid);
  int32_t getBlockData(SRftagBlock* block);
  // The reader's register 15: oscillator stable (bit 6), auxiliary and main
  // channel signal strength (bits 5-3, 2-0).
  int32_t readModeBits(uint32_t* oscillator, uint32_t* auxiliary, uint32_t* main);
  // 1 once a ribbon's tag has been read and accepted.
  uint32_t isVerified();
};

// The application's manager, set by the start-up.
extern CRftagMng* g_pRftagMng;

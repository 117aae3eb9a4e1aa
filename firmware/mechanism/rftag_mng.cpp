#include "firmware/mechanism/rftag_mng.h"

#include <cstring>

#include "platform/kernel/crt.h"

FW_RAM CRftagMng* g_pRftagMng;

// No tag is read yet: nothing accepted, no prints known, no tag data.
uint32_t CRftagMng::getRemaining() { return 0; }
uint32_t CRftagMng::isVerified() { return 0; }

int32_t CRftagMng::getUID(uint8_t* uid) {
  std::memset(uid, 0, 8);
  return 0;
}

int32_t CRftagMng::getBlockData(SRftagBlock* block) {
  *block = SRftagBlock{};
  return 0;
}

int32_t CRftagMng::readModeBits(uint32_t* oscillator, uint32_t* auxiliary, uint32_t* main) {
  *oscillator = *auxiliary = *main = 0;
  return 0;
}

#include "firmware/mechanism/head_fpga.h"

#include "firmware/driver/board_driver.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CHeadFpga, g_cHeadFpga);

namespace {

constexpr uint32_t kRegStrobe = 0x36;
constexpr uint32_t kStrobeEnable = 1u << 0;
constexpr uint32_t kTable480 = 0x20000;  // 0x64030000
constexpr uint32_t kTable480Words = 480;

}  // namespace

// Called from the line interrupts as well as from tasks: the copy changes by
// one store, and the register is written whole from it.
int32_t CHeadFpga::SetReg36Bit0(uint32_t on) {
  m_ulStrobeCopy = on == 1 ? (m_ulStrobeCopy | kStrobeEnable) : (m_ulStrobeCopy & ~kStrobeEnable);
  return BspFpgaHeadWrite(kRegStrobe, m_ulStrobeCopy);
}

int32_t CHeadFpga::WriteTable480(uint32_t source) {
  for (uint32_t word = 0; word < kTable480Words; ++word) {
    uint16_t value = 0;
    BspRead16(source + 2 * word, &value);
    const int32_t result = BspFpgaHeadWrite(kTable480 + 2 * word, value);
    if (result != 0) return result;
  }
  return 0;
}

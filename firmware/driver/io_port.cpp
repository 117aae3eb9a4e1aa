#include "firmware/driver/io_port.h"

#include "firmware/driver/fpga_reg.h"
#include "platform/board/bus.h"
#include "platform/kernel/crt.h"

FW_OBJECT(COutputPortWord, g_OutFan0);
FW_OBJECT(COutputPortWord, g_OutFan1);
FW_OBJECT(COutputPortWord, g_OutFan2);
FW_OBJECT(COutputPortWord, g_OutFan3);
FW_OBJECT(COutputPortWord, g_OutRibbonCrutch);
FW_OBJECT(COutputPortLong, g_OutPowerLed);
FW_OBJECT(COutputPortLong, g_OutErrorLed);

namespace {

// A GPIO output-data register is followed by its set-data and clear-data
// registers, which change single bits without a read-modify-write.
constexpr uint32_t kSetDataOffset = 4;
constexpr uint32_t kClrDataOffset = 8;

template <class T>
uint32_t LowestBit(T mask) {
  return static_cast<uint32_t>(__builtin_ctz(mask));
}

}  // namespace

COutputPortWord::COutputPortWord(uint32_t address, uint16_t mask) : m_ulAddress(address), m_usMask(mask) {}

int32_t COutputPortWord::On() {
  Modify(m_usMask);
  return 0;
}

int32_t COutputPortWord::Off() {
  Modify(0);
  return 0;
}

int32_t COutputPortWord::Write(uint32_t value) {
  if (m_usMask == 0) return -1;
  Modify(static_cast<uint16_t>(value << LowestBit(m_usMask)));
  return 0;
}

// The fans and the ribbon drive share the FPGA output register.
void COutputPortWord::Modify(uint16_t bits) {
  DisableIrq();
  board::RegWrite16(m_ulAddress, static_cast<uint16_t>((board::RegRead16(m_ulAddress) & ~m_usMask) | bits));
  EnableIrq();
}

COutputPortLong::COutputPortLong(uint32_t address, uint32_t mask) : m_ulAddress(address), m_ulMask(mask) {}

int32_t COutputPortLong::On() {
  board::RegWrite32(m_ulAddress + kSetDataOffset, m_ulMask);
  return 0;
}

int32_t COutputPortLong::Off() {
  board::RegWrite32(m_ulAddress + kClrDataOffset, m_ulMask);
  return 0;
}

int32_t COutputPortLong::Write(uint32_t value) {
  if (m_ulMask == 0) return -1;
  // The LED task and the application task drive bits of the same register.
  DisableIrq();
  const uint32_t field = value << LowestBit(m_ulMask);
  board::RegWrite32(m_ulAddress, (board::RegRead32(m_ulAddress) & ~m_ulMask) | field);
  EnableIrq();
  return 0;
}

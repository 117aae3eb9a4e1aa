// Output port bits: a bit field of the FPGA's 16-bit output register (Word)
// or of a GPIO output-data register of the system-on-chip (Long).
#pragma once

#include <cstdint>

class COutputPort {
 public:
  virtual int32_t On() { return 0; }
  virtual int32_t Off() { return 0; }
  virtual int32_t Write(uint32_t) { return 0; }
};

class COutputPortWord : public COutputPort {
 public:
  COutputPortWord(uint32_t address, uint16_t mask);
  int32_t On() override;
  int32_t Off() override;
  int32_t Write(uint32_t value) override;

 private:
  void Modify(uint16_t bits);

  uint32_t m_ulAddress;
  uint16_t m_usMask;
};

class COutputPortLong : public COutputPort {
 public:
  COutputPortLong(uint32_t address, uint32_t mask);
  int32_t On() override;
  int32_t Off() override;
  int32_t Write(uint32_t value) override;

 private:
  uint32_t m_ulAddress;
  uint32_t m_ulMask;
};

// The outputs of the panel LEDs, the fans and the ribbon drive.
extern COutputPortWord& g_OutFan0;
extern COutputPortWord& g_OutFan1;
extern COutputPortWord& g_OutFan2;
extern COutputPortWord& g_OutFan3;
extern COutputPortWord& g_OutRibbonCrutch;
extern COutputPortLong& g_OutPowerLed;
extern COutputPortLong& g_OutErrorLed;

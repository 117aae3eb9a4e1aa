// The main FPGA's 16-bit registers at 0x64000000, reached through the board
// driver: address checks, shadows of the control registers whose bits
// several users share, and bit changes with interrupts masked.
#pragma once

#include <cstdint>

class CFpgaReg {
 public:
  static constexpr uint32_t kBase = 0x64000000;

  int32_t Write(uint32_t address, uint32_t value);
  int32_t WriteRaw(uint32_t address, uint32_t value);
  int32_t Read(uint32_t address, uint16_t* value);
  int32_t ReadRaw(uint32_t address, uint16_t* value);
  int32_t SetBits(uint32_t address, uint16_t mask);
  int32_t ClearBits(uint32_t address, uint16_t mask);
  void SetBitsRaw(uint32_t address, uint16_t mask);
  void ClearBitsRaw(uint32_t address, uint16_t mask);

  int32_t StartUsCounter();
  int32_t StopUsCounter();
  int32_t LoadUsCounter(uint32_t value);
  int32_t ReadUsCounter(uint32_t* value);

  int32_t PulseResetBit();

  // Colour LED channels 1 red, 2 green, 3 blue.
  int32_t EnableColorLed(uint32_t channel);
  int32_t DisableColorLed(uint32_t channel);
  int32_t SetColorLedCycle(uint32_t channel, uint32_t value);
  int32_t SetColorLedOnTime(uint32_t channel, uint32_t value);
  int32_t SetColorLedTiming(uint32_t channel, uint32_t cycle, uint32_t on_time);
  // The channel's cycle and on time from its two settings.
  int32_t LoadColorLedTiming(uint32_t channel);

 private:
  int32_t WriteShadow(uint32_t offset, uint16_t value);

  uint16_t m_usShadow00;  // encoder counter enables
  uint16_t m_usShadow02;  // control: bit 4 runs the microsecond counter
  uint16_t m_usShadow1A;  // encoder counter clears
  uint16_t m_usShadow24;  // colour LED enables
  uint16_t m_usShadow36;  // output bits 1-8
  uint16_t m_usShadow62;  // stepper start and stop strobes
  uint32_t m_ulHeadType;
  uint32_t m_ulHeadWidth;
};

extern CFpgaReg& g_FpgaReg;

// The processor's IRQ mask (CPSR I bit).
void DisableIrq();
void EnableIrq();

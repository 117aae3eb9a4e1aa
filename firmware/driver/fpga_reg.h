// The main FPGA's 16-bit registers at 0x64000000, reached through the board
// driver: address checks, shadows of the control registers whose bits
// several users share, and bit changes with interrupts masked.
#pragma once

#include <cstdint>

#include "firmware/driver/board_driver.h"

class CSettingValue;

// The word that turns the FPGA's watchdog off at register 0x72 (0 turns it
// on again); the error log's start-up writes it to register 0x88 as well.
constexpr uint16_t kFpgaWatchdogDisable = 0xA55A;

class CFpgaReg {
 public:
  static constexpr uint32_t kBase = 0x64000000;
  // The microsecond down-counter's halves.
  static constexpr uint32_t kRegUsCounterLow = 0x30;
  static constexpr uint32_t kRegUsCounterHigh = 0x32;

  // Register access: -2 for an address outside the FPGA's window. Inline:
  // most of the firmware's FPGA accesses go through them.
  int32_t Write(uint32_t address, uint32_t value) {
    if (!InWindow(address)) return -2;
    BspFpgaWrite(address & 0xFFFF, value & 0xFFFF);
    return 0;
  }
  int32_t WriteRaw(uint32_t address, uint32_t value) { return BspFpgaWrite(address & 0xFFFF, value & 0xFFFF); }
  int32_t Read(uint32_t address, uint16_t* value) {
    if (!InWindow(address)) return -2;
    BspFpgaRead(address & 0xFFFF, value);
    return 0;
  }
  int32_t ReadRaw(uint32_t address, uint16_t* value) { return BspFpgaRead(address & 0xFFFF, value); }
  int32_t SetBits(uint32_t address, uint16_t mask);
  int32_t ClearBits(uint32_t address, uint16_t mask);
  void SetBitsRaw(uint32_t address, uint16_t mask);
  void ClearBitsRaw(uint32_t address, uint16_t mask);

  // Start-up and identity.
  int32_t Init();
  int32_t ReadOptionStrap();
  int32_t GetOptionStrap(uint32_t* head_type);

  // Counters; encoder channels 0, 4, 5, 6 (0 and 4 on the model 5310).
  int32_t StartUsCounter();
  int32_t StopUsCounter();
  int32_t LoadUsCounter(uint32_t value);
  int32_t ReadUsCounter(uint32_t* value);
  int32_t SetEncoderEnable(uint32_t channel, uint32_t on);
  int32_t GetEncoderEnable(uint32_t channel, uint32_t* bit);
  int32_t ReadEncoder(uint32_t channel, uint32_t* count);
  int32_t ControlEncoder(uint32_t channel);

  // PWM channels 0-6 (0-4 on the model 5310), colour LEDs 1-3, outputs
  // 1-8, stepper channels 0 and 1.
  int32_t SetPwmPeriod(uint32_t channel, uint32_t period);
  int32_t SetPwmDuty(uint32_t channel, uint32_t percent);
  int32_t EnableColorLed(uint32_t channel);
  int32_t DisableColorLed(uint32_t channel);
  int32_t SetColorLedCycle(uint32_t channel, uint32_t value);
  int32_t SetColorLedOnTime(uint32_t channel, uint32_t value);
  int32_t SetColorLedTiming(uint32_t channel, uint32_t cycle, uint32_t on_time);
  // The LED's cycle and on-time from their settings.
  int32_t LoadColorLedTiming(uint32_t channel);
  // A colour LED's cycle or on-time setting was stored: its register takes
  // the value's low half, and the store is logged. Other settings change
  // nothing.
  void StoreColorLedSetting(const CSettingValue* setting, int32_t value);
  int32_t SelectAdChannel(uint32_t channel);
  int32_t SetOutputBit(uint32_t output, uint32_t level);
  int32_t StrobeStepper(uint32_t channel, uint32_t which);
  int32_t SetStepperPeriod(uint32_t channel, uint32_t period);

  // Head voltage and service pulse.
  int32_t WriteThvLevel(uint32_t level);
  uint32_t ReadThvLevel();
  int32_t WriteThvOffset(uint32_t offset);
  int32_t PulseResetBit();

 private:
  static bool InWindow(uint32_t address) { return (address >> 16) == (kBase >> 16); }

  int32_t WriteShadow(uint32_t offset, uint16_t value);
  int32_t ReadShadow(uint32_t offset, uint16_t* shadow);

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

// The FPGA's version as start-up read it (0 when the FPGA is not configured).
extern uint16_t g_usFpgaVersion;

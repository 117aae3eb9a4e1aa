// The thermal head's supply voltage (THV): a 10-bit level register of the
// main FPGA (a higher level gives a lower voltage) ramped one step at a
// time, measured through the "THV" and "THVOffset" A/D inputs, and set for a
// head energy through a two-point calibration that the automatic tuning
// stores in the settings.
#pragma once

#include <cstdint>

class CAdSensor;
class CFpgaReg;

class ThvCnt {
 public:
  static constexpr uint32_t kDefaultLevel = 775;
  static constexpr uint32_t kMinLevel = 31;
  static constexpr uint32_t kMaxLevel = 1023;
  // Energies in watts a dot x 100000, always within these bounds.
  static constexpr uint32_t kHighEnergy = 20600;
  static constexpr uint32_t kLowEnergy = 9700;
  static constexpr uint32_t kHeadCodeToshiba = 0xA6;
  static constexpr uint32_t kHeadCodeKyocera = 0xA5;

  ThvCnt(CFpgaReg* fpga, CAdSensor* voltage, CAdSensor* offset);

  // ---- level ----
  // 0; -1 outside 31-1023 (nothing written).
  int32_t SetLevel(uint32_t level);
  uint32_t GetLevel() const { return m_ulLevel; }
  // Blocking ramp, one level each 1364 us: 0, or -1 after a refused step.
  int32_t RampTo(uint32_t level);
  int32_t RampToDefault();
  // Ramp to 775, wait, switch the head-voltage enable output on / off.
  int32_t PowerOn();
  int32_t PowerOff();
  // Non-blocking ramp towards the level for an energy (775 when not
  // tuned): 0, or -1 when the first step fails.
  int32_t StartRamp(uint32_t energy, uint32_t* level);
  // One step when due: 1 while ramping or just finished, 0 idle, -1 failed.
  int32_t PollRamp();

  // ---- measurement ----
  // The head voltage in millivolts; 0 and the failure when the A/D fails.
  int32_t GetVoltage(uint32_t* millivolts);
  // Means of 100 readings of "THV" and "THVOffset".
  int32_t VoltageAverage(uint32_t* value);
  int32_t OffsetAverage(uint32_t* value);
  // Finds the offset that brings the measuring path into range (once a
  // power-on): 0, or the A/D failure after raising 0x4807.
  int32_t OffsetTune();
  // Stores the offset voltage: 0, or -1 on an A/D failure.
  int32_t SetOffset();

  // ---- energy ----
  // Millivolts for an energy at the current head resistance (21000-34000).
  uint32_t TargetVoltage(uint32_t energy);
  // The level from the stored calibration: 0, or -1 when not tuned (775).
  int32_t LevelForEnergy(uint32_t energy, uint32_t* level);
  // The print energy of TABLE set `set` at the environment and head readings
  // (8 bits) and the print parameters a and b: 0, or the TABLE failure.
  int32_t CalcPrintEnergy(uint32_t* energy, uint32_t set, uint32_t environment, uint32_t head, uint32_t a, uint32_t b);

  // ---- tuning ----
  int32_t AutoTune();
  // 1 tuned, 0 not; may run the tuning the factory ordered.
  int32_t IsTuned();
  int32_t ClearTuned();
  void SetHeadCode(uint32_t code) { m_ulHeadCode = code; }

  int32_t Initialize();
  // The panel screen for setting the level by hand.
  int32_t TestScreen();

 private:
  int32_t Average(CAdSensor* sensor, uint32_t* value);
  // One level towards the ramp target; false when the level is refused.
  bool StepRamp();
  int32_t SearchLevel(uint32_t energy, uint32_t* level);
  int32_t SearchPass(int32_t target_mv, int32_t start, int32_t step, int32_t* result);

  uint32_t m_ulRampStamp;  // us
  uint32_t m_ulRampState;
  uint32_t m_ulRampPosition;
  uint32_t m_ulRampTarget;
  CFpgaReg* m_pcFpga;
  CAdSensor* m_pcVoltage;
  CAdSensor* m_pcOffset;
  uint32_t m_ulOffsetVoltage;  // mV at the offset channel's input
  uint32_t m_ulLevel;
  uint32_t m_ulOffsetTuned;
  uint32_t m_ulHeadCode;
};

extern ThvCnt& g_cThvCnt;

// The panel text of the head type: "HeadType:       " ending in the maker
// (start-up writes it).
extern char g_acHeadTypeText[];

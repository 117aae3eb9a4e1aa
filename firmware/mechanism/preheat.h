// The head preheat: warms the print head through the head FPGA's pulse
// generator, with the head voltage set for a TABLE energy, until the head
// thermistor reaches the off level of the ready or print thresholds, then
// keeps it there for a while. And the temperature-rise watch: while a print
// sequence waits for the head to warm, its reading must keep changing.
//
// Thermistor readings are 8-bit A/D values that fall as the temperature
// rises: a head reading above a level means the head is short of it.
#pragma once

#include <cstdint>

class CAdSensor;
class COutputPortLong;
class ThvCnt;

// The four threshold tables (ready on, ready off, print on, print off), each
// of 256 levels by environment reading. Two sets exist: A (93, 93, 95, 95)
// and B (104, 104, 106, 106).
constexpr uint32_t kPreheatTables = 4;
extern const uint8_t* g_pucPreheatTables[kPreheatTables];
enum class EPreheatTableSet { kA, kB };
void SelectPreheatTables(EPreheatTableSet set);

class CPreheat {
 public:
  static constexpr uint32_t kModeReady = 0;
  static constexpr uint32_t kModePrint = 1;
  static constexpr uint32_t kStateCheck = 0;
  static constexpr uint32_t kStateHeat = 1;
  static constexpr uint32_t kStateKeep = 2;

  CPreheat(CAdSensor* head, COutputPortLong* head_output, ThvCnt* head_voltage);

  // One step: 0 or a failure (the preheat then stops); done 1 when idle or
  // a keep period has just ended.
  int32_t Step(uint32_t* done);
  // A fresh decision whether to heat: 0, or the A/D failure.
  int32_t Check();
  int32_t Stop();
  int32_t GetState(uint32_t* state);
  void SetMode(uint32_t mode);
  int32_t HeaterOn();
  int32_t HeaterOff();

 private:
  int32_t Heat();
  int32_t Keep(uint32_t* done);

  CAdSensor* m_pcHead;
  COutputPortLong* m_pcHeadOutput;
  ThvCnt* m_pcHeadVoltage;
  uint32_t m_ulKeepStart;  // us
  uint32_t m_ulKeepTime;   // us
  uint32_t m_ulOffLevel;
  uint32_t m_ulEnvironment;
  uint32_t m_ulState;
  uint32_t m_ulLastHead;
  uint32_t m_ulUnchanged;
  uint32_t m_ulLastCheck;  // ms
  uint32_t m_ulMode;
};

class CTempRiseWatch {
 public:
  explicit CTempRiseWatch(CAdSensor* head);
  // Arms the watch when the head reading is below `arm_level`; it ends when
  // the reading reaches `target`.
  int32_t Start(uint32_t arm_level, uint32_t target);
  // One check: 0 or a failure; done 1 when idle or the target is reached.
  int32_t Poll(uint32_t* done);
  int32_t Stop();

 private:
  CAdSensor* m_pcHead;
  uint32_t m_ulTarget;
  uint32_t m_ulState;
  uint32_t m_ulLastReading;
  uint32_t m_ulUnchanged;
  uint32_t m_ulLastCheck;  // ms
};

extern CPreheat& g_cPreheat;
extern CTempRiseWatch& g_cTempRiseWatch;

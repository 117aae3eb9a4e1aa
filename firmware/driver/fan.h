// Fans and other on/off outputs with an optionally inverted port bit; the
// fan counters rest a fan for 60 s after 600 s of running.
#pragma once

#include <cstdint>

class COutputPort;

enum EFanState : uint32_t { kFanOff = 0, kFanRunning = 1, kFanResting = 2 };

class CFanCrutch {
 public:
  // Inverted 1: the device runs while the port bit is off.
  CFanCrutch(COutputPort* port, uint32_t inverted);
  virtual int32_t DriveOn();
  virtual int32_t On();
  int32_t Off();
  int32_t GetState(uint32_t* state) const;
  // The on/off screen (the panel's): Enter switches, Clear leaves.
  int32_t TestScreen();

 protected:
  int32_t DriveRunning();
  int32_t DriveStopped();

  uint32_t m_ulUnused[2];
  uint32_t m_ulInverted;
  uint32_t m_ulState;
  COutputPort* m_pcPort;
};

class CFanCnt : public CFanCrutch {
 public:
  CFanCnt(COutputPort* port, uint32_t inverted) : CFanCrutch(port, inverted), m_ulStartMs(0) {}
  int32_t DriveOn() override;
  // Run-time supervision, called regularly.
  int32_t Tick();

 private:
  uint32_t m_ulStartMs;
};

extern CFanCnt& g_HeadFan1;
extern CFanCnt& g_HeadFan2;
extern CFanCnt& g_IntakeFan;
extern CFanCnt& g_StepperFan;
extern CFanCrutch& g_RibbonCrutch;

// LEDs: on, off or flickering (blinked by the LED task through the phase
// operations), with a blink phase. The panel LEDs are port bits; the FPGA
// LED adds a brightness PWM.
#pragma once

#include <cstdint>

class COutputPort;

enum ELedState : uint32_t { kLedOff = 0, kLedOn = 1, kLedFlicker = 2 };

class CLed {
 public:
  explicit CLed(const char* name) : m_pcName(name), m_ulState(kLedOff), m_ulPhase(0) {}
  virtual int32_t On() { return 0; }
  virtual int32_t Off() { return 0; }
  virtual int32_t SetFlicker() { return 0; }
  virtual int32_t ShowPhase() { return 0; }
  virtual int32_t ShowAntiPhase() { return 0; }
  virtual int32_t Toggle() { return 0; }

  int32_t SetPhase(uint32_t phase);
  int32_t GetState(uint32_t* state) const;
  const char* GetName() const { return m_pcName; }

 protected:
  const char* m_pcName;
  uint32_t m_ulState;
  uint32_t m_ulPhase;
};

class CPortLed : public CLed {
 public:
  // Initial state 0 off, 1 on, any other flicker; active level 1 lights the
  // LED with the port bit on, any other value with the bit off.
  CPortLed(const char* name, COutputPort* port, uint32_t initial_state, uint32_t active_level);
  int32_t On() override;
  int32_t Off() override;
  int32_t SetFlicker() override;
  int32_t ShowPhase() override;
  int32_t ShowAntiPhase() override;
  int32_t Toggle() override;
  // The lamp screen (the panel's): Enter steps off, on, flicker; Menu
  // toggles; Clear leaves.
  int32_t TestScreen();

 private:
  int32_t Drive(bool lit);

  COutputPort* m_pcPort;
  uint32_t m_ulActiveLevel;
};

class CFpgaLed : public CLed {
 public:
  CFpgaLed(const char* name, COutputPort* port, uint32_t period_register, uint32_t duty_register, uint32_t brightness,
           uint32_t initial_on);
  int32_t On() override;
  int32_t Off() override;
  virtual int32_t GetBrightness(uint32_t* percent);
  virtual int32_t SetBrightness(uint32_t percent);
  virtual int32_t GetPeriod(uint32_t* period);
  virtual int32_t SetPeriod(uint32_t period);

 private:
  COutputPort* m_pcPort;
  uint32_t m_ulPeriodRegister;
  uint32_t m_ulDutyRegister;
  uint32_t m_ulBrightness;
  uint32_t m_ulPeriod;
};

extern CPortLed& g_PowerLed;
extern CPortLed& g_ErrorLed;

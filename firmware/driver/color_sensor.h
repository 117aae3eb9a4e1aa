// The colour-mark sensor of the ribbon: one photo sensor on the
// "ColorSensor" A/D input, lit in turn by the red, green and blue LEDs. A
// reading is level 2 (bright) at or above the threshold, else 1 (dark).
// The code reader steps through the three colours for one mark.
#pragma once

#include <cstdint>

class CColorLed;

constexpr uint32_t kColorDark = 1;
constexpr uint32_t kColorBright = 2;

class CColorSensor {
 public:
  // first_constant: 38 for blue, 76 for green and red (kept, not used).
  CColorSensor(CColorLed* led, uint32_t first_constant);
  // The reading and its level: 0, or the A/D failure (value 0).
  virtual int32_t Read(uint32_t* level, uint32_t* value);
  virtual int32_t TestScreen();

  int32_t SetThreshold(uint32_t value);
  int32_t GetThreshold(uint32_t* value) const;
  // One step that never waits: lights this sensor's LED (the other two
  // off) on the first call, reads once the light has settled (done 1).
  int32_t ReadWhenSettled(uint32_t* level, uint32_t* value, uint32_t* done);
  int32_t LedOff();

 protected:
  // Shows a threshold as the voltage it stands for, then waits for a key.
  static int32_t ShowThreshold(uint32_t threshold);
  int32_t ReadAgainst(uint32_t threshold, uint32_t* level, uint32_t* value);

  CColorLed* m_pcLed;
  uint32_t m_ulSettleMs;
  uint32_t m_ulLedOnTick;
  uint32_t m_ulUnused;
  uint32_t m_aulConstants[3];
  uint32_t m_ulThreshold;
};

class CColorSensorR : public CColorSensor {
 public:
  static constexpr int32_t kNoGain = -1;

  explicit CColorSensorR(CColorLed* led);
  // The threshold scaled by gain / 256 (kNoGain: unscaled).
  int32_t Read(uint32_t* level, uint32_t* value) override;
  int32_t TestScreen() override;
  int32_t SetGain(int32_t gain);

 private:
  uint32_t EffectiveThreshold() const;

  int32_t m_lGain;
};

class CColorSensorG : public CColorSensor {
 public:
  explicit CColorSensorG(CColorLed* led);
  int32_t Read(uint32_t* level, uint32_t* value) override;
};

class CColorSensorB : public CColorSensor {
 public:
  explicit CColorSensorB(CColorLed* led);
  int32_t Read(uint32_t* level, uint32_t* value) override;
};

class CColorCodeReader {
 public:
  CColorCodeReader() {}
  // All three LEDs off; the next step starts with red.
  int32_t Reset();
  // One step; after the blue reading the three raw values, done 1.
  int32_t ReadNextWords(uint16_t* red, uint16_t* green, uint16_t* blue, uint32_t* done);
  // One step; after the blue reading the code (red level << 8) + (green
  // level << 4) + blue level, done 1.
  int32_t ReadNextCode(uint32_t* code, uint32_t* done);
  // The reader's two further operations: nothing, 0.
  int32_t Reserved1() { return 0; }
  int32_t Reserved2() { return 0; }

 private:
  // Reads the colour of the reading count; done 1 after the third.
  int32_t Step(uint32_t* done);

  uint32_t m_ulCount;
  uint8_t m_aucCode[3];
  uint32_t m_aulRaw[3];
};

extern CColorSensorR& g_ColorSensorR;
extern CColorSensorG& g_ColorSensorG;
extern CColorSensorB& g_ColorSensorB;
extern CColorCodeReader& g_cColorCodeReader;

// One analogue input of the printer: an input of the FPGA's analogue
// multiplexer read as eight samples of a co-processor A/D channel, averaged
// into a 10-bit value, an 8-bit value, a 0/1 level against a threshold
// setting, millivolts, or (thermistors) a temperature on its service screen.
#pragma once

#include <cstdint>

#include "firmware/driver/msp_link.h"

class CSettingValue;

// Raised when the co-processor link fails.
constexpr uint32_t kErrorControl = 0x1020;

class CAdSensor {
 public:
  CAdSensor(const char* name, uint32_t channel, uint32_t input_select, CSettingValue* threshold, uint32_t flag);

  // One averaged read of eight samples: 0, or the link's failure (value 0).
  int32_t Sample(uint32_t* value);
  // Sample, repeated while the samples straddle level 128 (four reads at
  // most): the 10-bit average, or the 8-bit one.
  int32_t Read(uint32_t* value);
  int32_t Read8(uint32_t* value);
  // 1 when all eight samples are above the threshold setting's value.
  int32_t GetLevel(uint32_t* level);
  int32_t GetLast(uint32_t* value) const;
  int32_t SetChannel(uint32_t channel, uint32_t input_select);
  static int32_t ToMillivolts(uint32_t value, uint32_t* millivolts);
  // The live reading in volts (thermistors: in degrees) until a key (the
  // panel's screen).
  int32_t TestScreen();
  const char* GetName() const { return m_pcName; }

 private:
  // Samples until the eight samples lie on one side of the 8-bit limit;
  // level 1 when they are all above it.
  int32_t SampleSettled(uint32_t limit, uint32_t* level);

  const char* m_pcName;
  uint32_t m_ulChannel;
  uint32_t m_ulInputSelect;
  CSettingValue* m_pcThreshold;
  uint32_t m_aulSamples[kMspMaxSamples];
  [[maybe_unused]] uint32_t m_ulFlag;  // set by the constructor, read by nothing
  uint32_t m_ulLastValue;
};

extern CAdSensor& g_AdThv;
extern CAdSensor& g_AdThvOffset;
extern CAdSensor& g_AdEnvTherm;
extern CAdSensor& g_AdColorSensor;
extern CAdSensor& g_AdPrintPosi;
extern CAdSensor& g_AdPaperEnd;
// Each in its model's backend: the 5310's barcode reader, the 5360's
// slitter entry and exit.
extern CAdSensor& g_AdBarcode;
extern CAdSensor& g_AdSlitterIn;
extern CAdSensor& g_AdSlitterOut;
extern CAdSensor& g_AdFHeadTherm;
extern CAdSensor& g_AdReserve1;
extern CAdSensor& g_AdReserve2;

// Builds the A/D sensors in their construction order, after their
// threshold settings; the model's own follow, by its backend.
void ConstructAdSensors();

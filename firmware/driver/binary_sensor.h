// Binary sensors: one debounced input port read as 0 or 1, optionally
// inverted; a port failure raises the sensor's own error code.
#pragma once

#include <cstdint>

class CInputPort;

class CBinarySensor {
 public:
  CBinarySensor(const char* name, CInputPort* port, uint32_t error_code, uint32_t inverted);

  // Stable read: 0 and the value; -1 after a port failure (its error raised)
  // or when an inverted sensor's input is neither 0 nor 1.
  int32_t Read(uint32_t* value);
  // One debounce attempt: as Read, or 1 with the value 255 while the input
  // is still changing.
  int32_t ReadOnce(uint32_t* value);
  // Forgets that the input was changing.
  void ResetPort();
  // The live sensor screen (the panel's); leaves on Clear.
  int32_t TestScreen();
  const char* GetName() const { return m_pcName; }

 private:
  int32_t Deliver(uint32_t raw, uint32_t* value) const;

  CInputPort* m_pcPort;
  uint32_t m_ulInverted;
  const char* m_pcName;
  uint32_t m_ulErrorCode;
};

extern CBinarySensor& g_SensorCutterL;
extern CBinarySensor& g_SensorCutterR;
extern CBinarySensor& g_SensorFrontLockL;
extern CBinarySensor& g_SensorFrontLockR;
extern CBinarySensor& g_SensorRibEncSrc;
extern CBinarySensor& g_SensorProllEnc;
extern CBinarySensor& g_SensorHeadProllL;
extern CBinarySensor& g_SensorHeadProllR;
// The slitter's, in its model's backend.
extern CBinarySensor& g_SensorLeftSlitEnc;
extern CBinarySensor& g_SensorRightSlitEnc;
extern CBinarySensor& g_SensorLeftSlitPosi;
extern CBinarySensor& g_SensorRightSlitPosi;
extern CBinarySensor& g_SensorSlitPinchUp;
extern CBinarySensor& g_SensorSlitPinchDown;

// The binary sensors by number from 1 (cutter L first, as the service
// screens and the host's device tests count them); null outside the range.
CBinarySensor* BinarySensorByNumber(uint32_t number);

// Constructs the binary sensors in their order (static initialisation).
void ConstructBinarySensors();
// The model's own sensors, numbered on after the shared ones: its backend
// registers them once they are built.
void RegisterModelBinarySensors(CBinarySensor* const* sensors, uint32_t count);

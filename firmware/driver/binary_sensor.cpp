/*
 * Turns input ports into numbered 0-or-1 sensors. A read takes the level from the port, raises the
 * sensor's own error code if the port fails, and otherwise passes the level through Deliver, which
 * applies the inversion. Lookup by number covers the eight sensors built here first, then the
 * array a model registers.
 */
#include "firmware/driver/binary_sensor.h"

#include "firmware/base/model.h"
#include "firmware/driver/error_report.h"
#include "firmware/driver/io_port.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kStillChanging = 255;

// The model's own sensors, numbered after the shared ones.
FW_RAM CBinarySensor* const* g_ppModelSensors;
FW_RAM uint32_t g_ulModelSensorCount;

}  // namespace

CBinarySensor::CBinarySensor(const char* name, CInputPort* port, uint32_t error_code, uint32_t inverted)
    : m_pcPort(port), m_ulInverted(inverted), m_pcName(name), m_ulErrorCode(error_code) {}

// Only an inverted flag of exactly 1 flips the level. The raw level is stored first, so an
// inverted sensor reading 2 returns -1 with 2 left in *value, and no error code is raised.
int32_t CBinarySensor::Deliver(uint32_t raw, uint32_t* value) const {
  *value = raw;
  if (m_ulInverted != 1) return 0;
  if (raw > 1) return -1;
  *value = raw ^ 1;
  return 0;
}

int32_t CBinarySensor::Read(uint32_t* value) {
  uint32_t raw = 0;
  if (m_pcPort->ReadStable(&raw) != 0) {
    RaiseErrorCode(m_ulErrorCode);
    return -1;
  }
  return Deliver(raw, value);
}

int32_t CBinarySensor::ReadOnce(uint32_t* value) {
  uint32_t raw = 0;
  switch (m_pcPort->ReadOnce(&raw)) {
    case 0: return Deliver(raw, value);
    // 255 cannot be mistaken for a level of 0 or 1, and it bypasses the inversion.
    case 1: *value = kStillChanging; return 1;
    default: RaiseErrorCode(m_ulErrorCode); return -1;
  }
}

void CBinarySensor::ResetPort() { m_pcPort->Reset(); }

// ---- the binary sensors of the printer ----

FW_OBJECT(CBinarySensor, g_SensorCutterL);
FW_OBJECT(CBinarySensor, g_SensorCutterR);
FW_OBJECT(CBinarySensor, g_SensorFrontLockL);
FW_OBJECT(CBinarySensor, g_SensorFrontLockR);
FW_OBJECT(CBinarySensor, g_SensorRibEncSrc);
FW_OBJECT(CBinarySensor, g_SensorProllEnc);
FW_OBJECT(CBinarySensor, g_SensorHeadProllL);
FW_OBJECT(CBinarySensor, g_SensorHeadProllR);

void ConstructBinarySensors() {
  FwConstruct(g_SensorCutterL, "CutterL         ", &g_InCutterL, 0x3240u, 0u);
  FwConstruct(g_SensorCutterR, "CutterR         ", &g_InCutterR, 0x3260u, 0u);
  FwConstruct(g_SensorFrontLockL, "FrontLock-L     ", &g_InFrontLockL, 0x3200u, 0u);
  FwConstruct(g_SensorFrontLockR, "FrontLock-R     ", &g_InFrontLockR, 0x3220u, 0u);
  FwConstruct(g_SensorRibEncSrc, "RibEncSrc       ", &g_InRibEncSrc, 0x32E0u, 1u);
  FwConstruct(g_SensorProllEnc, "ProllEnc        ", &g_InProllEnc, 0x32C0u, 1u);
  FwConstruct(g_SensorHeadProllL, "HeadProll(L)    ", &g_InHeadProllL, 0x3280u, 0u);
  FwConstruct(g_SensorHeadProllR, "HeadProll(R)    ", &g_InHeadProllR, 0x32A0u, 0u);
}

void RegisterModelBinarySensors(CBinarySensor* const* sensors, uint32_t count) {
  // Only the pointer is kept, so the array must outlive every later lookup.
  g_ppModelSensors = sensors;
  g_ulModelSensorCount = count;
}

CBinarySensor* BinarySensorByNumber(uint32_t number) {
  CBinarySensor* const kSensors[] = {
      &g_SensorCutterL,   &g_SensorCutterR,  &g_SensorFrontLockL, &g_SensorFrontLockR,
      &g_SensorRibEncSrc, &g_SensorProllEnc, &g_SensorHeadProllL, &g_SensorHeadProllR,
  };
  constexpr uint32_t kShared = sizeof kSensors / sizeof kSensors[0];
  if (number >= 1 && number <= kShared) return kSensors[number - 1];
  // With eight shared sensors, number 9 gives 1 and picks model entry 0. Number 0 wraps to
  // 4294967288, which exceeds any realistic count and so yields null.
  if (number - kShared <= g_ulModelSensorCount) return g_ppModelSensors[number - kShared - 1];
  return nullptr;
}

// The slitter unit's devices: its stepper, DC motors, ports, sensors and the
// interrupt of its stepper's pulses.
#include "firmware/model5360/slitter_devices.h"

#include "firmware/base/settings.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/interrupt_handlers.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/setting_access.h"
#include "firmware/driver/stepper.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CStpmtr2Ph, g_StpSlitter);

FW_OBJECT(CFpgaDcMotor, g_DcSlitterL);
FW_OBJECT(CFpgaChopMotor, g_ChopSlitterL);
FW_OBJECT(CFpgaDcMotor, g_DcSlitterR);
FW_OBJECT(CFpgaChopMotor, g_ChopSlitterR);
FW_OBJECT(CFpgaDcMotor, g_DcSlitPinch);
FW_OBJECT(CFpgaChopMotor, g_ChopSlitPinch);

FW_OBJECT(CInputPortWord, g_InLeftSlitEnc);
FW_OBJECT(CInputPortWord, g_InRightSlitEnc);
FW_OBJECT(CInputPortWord, g_InLeftSlitPosi);
FW_OBJECT(CInputPortWord, g_InRightSlitPosi);
FW_OBJECT(CInputPortWord, g_InSlitPinchUp);
FW_OBJECT(CInputPortWord, g_InSlitPinchDown);

FW_OBJECT(CBinarySensor, g_SensorLeftSlitEnc);
FW_OBJECT(CBinarySensor, g_SensorRightSlitEnc);
FW_OBJECT(CBinarySensor, g_SensorLeftSlitPosi);
FW_OBJECT(CBinarySensor, g_SensorRightSlitPosi);
FW_OBJECT(CBinarySensor, g_SensorSlitPinchUp);
FW_OBJECT(CBinarySensor, g_SensorSlitPinchDown);

FW_OBJECT(CAdSensor, g_AdSlitterIn);
FW_OBJECT(CAdSensor, g_AdSlitterOut);

namespace {

// Filled at run time by ConstructSlitterSensors from its local list, then passed on for
// registration.
FW_RAM CBinarySensor* g_apSlitterSensors[6];

constexpr uint32_t kIntStat67 = 0x01E260AC;
// The register covers two banks of 16 pins, bank 6 in the low half and bank 7 in the high half, so
// pin 11 of bank 7 is bit 16 + 11 = 27.
constexpr uint32_t kSlitterStepIrq = 1u << 27;  // GP7[11]

}  // namespace

void IsrGpioBank67() {
  // The acknowledge runs before the test, whichever pin of the pair raised the interrupt; only bit
  // 27 advances the stepper.
  if (AcknowledgeBankPair(kIntStat67) & kSlitterStepIrq) g_StpSlitter.OnStepTick();
}

void ConstructSlitterSensors() {
  // Each sensor is bound to the input port object of the same name. The number after the port
  // climbs by 0x20 per sensor, and the two encoder sensors end in 1 where the other four end in 0.
  FwConstruct(g_SensorLeftSlitEnc, "LeftSlitEnc     ", &g_InLeftSlitEnc, 0x3300u, 1u);
  FwConstruct(g_SensorRightSlitEnc, "RightSlitEnc    ", &g_InRightSlitEnc, 0x3320u, 1u);
  FwConstruct(g_SensorLeftSlitPosi, "LeftSlitPosi    ", &g_InLeftSlitPosi, 0x3340u, 0u);
  FwConstruct(g_SensorRightSlitPosi, "RightSlitPosi   ", &g_InRightSlitPosi, 0x3360u, 0u);
  FwConstruct(g_SensorSlitPinchUp, "SlitPinchUp     ", &g_InSlitPinchUp, 0x3380u, 0u);
  FwConstruct(g_SensorSlitPinchDown, "SlitPinchDown   ", &g_InSlitPinchDown, 0x33A0u, 0u);
  // Same order as the construction above. Reordering the list changes which sensor each index of
  // the registered array names.
  CBinarySensor* const sensors[] = {
      &g_SensorLeftSlitEnc,   &g_SensorRightSlitEnc, &g_SensorLeftSlitPosi,
      &g_SensorRightSlitPosi, &g_SensorSlitPinchUp,  &g_SensorSlitPinchDown,
  };
  // Both arrays hold pointers, so equal sizes mean equal counts. The two literal sixes below have
  // to follow when a sensor is added.
  static_assert(sizeof sensors == sizeof g_apSlitterSensors);
  for (uint32_t i = 0; i < 6; ++i) g_apSlitterSensors[i] = sensors[i];
  RegisterModelBinarySensors(g_apSlitterSensors, 6);
}

void ConstructSlitterAdSensors() {
  FwConstruct(g_AdSlitterIn, "SlitterIn       ", 1u, 5u, SettingByNumber(kSettingSlitterIn), 0u);
  FwConstruct(g_AdSlitterOut, "SlitterOut      ", 1u, 3u, SettingByNumber(kSettingSlitterOut), 0u);
}

void ConstructSlitterMotors() {
  // The chop half of a pair is the kind of motor that CSlitter takes. The left blade, the right
  // blade and the pinch use the consecutive numbers 4, 5 and 6.
  ConstructMotorPair(g_DcSlitterL, g_ChopSlitterL, 4);
  ConstructMotorPair(g_DcSlitterR, g_ChopSlitterR, 5);
  ConstructMotorPair(g_DcSlitPinch, g_ChopSlitPinch, 6);
}

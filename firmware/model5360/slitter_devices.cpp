// The slitter unit's devices: its stepper, DC motors, ports, sensors and the
// interrupt of its stepper's pulses. The drivers construct them with the
// others, in their order, on this model alone.
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/interrupt_handlers.h"
#include "firmware/driver/io_port.h"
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

constexpr uint32_t kIntStat67 = 0x01E260AC;
constexpr uint32_t kSlitterStepIrq = 1u << 27;  // GP7[11]

}  // namespace

void IsrGpioBank67() {
  if (AcknowledgeBankPair(kIntStat67) & kSlitterStepIrq) g_StpSlitter.OnStepTick();
}

// The slitter unit's devices, built at their points of the start-up.
#include "firmware/base/settings.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/setting_access.h"
#include "firmware/driver/stepper.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slit_waste.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_devices.h"
#include "firmware/sequence/model_backend.h"
#include "platform/kernel/crt.h"

namespace {

// The input ports built below share this one word, and each gets its own bit mask in it.
constexpr uint32_t kFpgaSensors = 0x64000008;

constexpr uint32_t Bit(uint32_t n) { return 1u << n; }

}  // namespace

// A call builds only the devices of the point it is given, so the caller decides the order. The
// slitters keep pointers to the motors, sensors and encoder counters of other points, and the
// waste counter keeps one to the left slitter.
void ConstructModelDevices(EModelDevices point) {
  switch (point) {
    case EModelDevices::kInputPorts:
      // The slitter inputs take the consecutive bits 6 to 11; Bit(6) gives the mask 0x40.
      FwConstruct(g_InLeftSlitEnc, kFpgaSensors, Bit(6));
      FwConstruct(g_InRightSlitEnc, kFpgaSensors, Bit(7));
      FwConstruct(g_InLeftSlitPosi, kFpgaSensors, Bit(8));
      FwConstruct(g_InRightSlitPosi, kFpgaSensors, Bit(9));
      FwConstruct(g_InSlitPinchUp, kFpgaSensors, Bit(10));
      FwConstruct(g_InSlitPinchDown, kFpgaSensors, Bit(11));
      FwConstruct(g_InStartupOption, kFpgaSensors, Bit(15));
      break;
    case EModelDevices::kBinarySensors: ConstructSlitterSensors(); break;
    case EModelDevices::kAdSensors: ConstructSlitterAdSensors(); break;
    case EModelDevices::kMotors: ConstructSlitterMotors(); break;
    case EModelDevices::kEncoderCounters: ConstructSlitterEncoderCounters(); break;
    case EModelDevices::kSteppers: FwConstruct(g_StpSlitter, "StepMotorSlitter", 0x6400006Au, 1u, 1u); break;
    case EModelDevices::kSlitters:
      // The three codes are, in order, the errors for home not reached, home not left and a
      // stalled carriage. The right slitter's are the same plus 0x100.
      FwConstruct(g_cSlitterL, &g_ChopSlitterL, &g_SensorLeftSlitPosi, &g_LSlitEnc,
                  SettingByNumber(kSettingLeftSlitOffset), 0x2100u, 0x2120u, 0x2140u);
      FwConstruct(g_cSlitterR, &g_ChopSlitterR, &g_SensorRightSlitPosi, &g_RSlitEnc,
                  SettingByNumber(kSettingRightSlitOffset), 0x2200u, 0x2220u, 0x2240u);
      FwConstruct(g_cSlitPinch);
      break;
    case EModelDevices::kSlitWaste:
      // Only the left slitter is handed over, because its state alone decides whether a cut counts
      // as waste.
      FwConstruct(g_cSlitWaste, CounterByNumber(kCounterWasteInteger), CounterByNumber(kCounterWasteDecimal),
                  SettingByNumber(kSettingWasteCheck), SettingByNumber(kSettingWasteThreshold), &g_cSlitterL);
      break;
    // This point builds nothing here.
    case EModelDevices::kRibbonMode: break;
  }
}

/*
 * Runs single device tests for the host on one shared record. RunMechanismCommand ends power save
 * and preheating, then picks a test by sub-code; the test finds its device by a number counted
 * from 1 and returns the result byte, while a sensor reading goes into ucValue. A refusal shows
 * only in the record, as the function itself returns 0 either way. No time limit is set on a
 * device that was switched on, so it takes a later command to stop it.
 */
#include "firmware/hostif/mechanism_test_jobs.h"

#include "firmware/base/model.h"
#include "firmware/core/cond_monitor.h"
#include "firmware/core/event_mng.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/led.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"

namespace {

FW_RAM SDiagnosisRecord g_sDiagnosisRecord;
// The acceleration of the stepper test: 700 to 5000 pulses per second.
FW_RAM uint32_t g_aulStepperTestRamp[CRampTable::kEntries];

constexpr uint8_t kResultRefused = 1;

constexpr uint32_t kTestRate = 700;
constexpr uint32_t kTestTopRate = 5000;
constexpr uint32_t kTestUpTimeMs = 250;
constexpr uint32_t kTestTopIndex = 713;  // 42857 at entry 0, 5999 at the top

constexpr uint32_t kMotorTestDuty = 50;
constexpr uint32_t kFullDuty = 100;

// The values run from 1 to 5 without a gap, and the range check in TestStepper relies on that.
enum EStepperOperation : uint8_t {
  kRunForward = 1,
  kRunBackward,
  kAccelerateForward,
  kAccelerateBackward,
  kStop,
};

// A device table indexed from 1; null for an index outside it.
template <class T, uint32_t N>
T* Entry(T* const (&table)[N], uint8_t index) {
  // N comes from the array itself, so a longer table needs no other change. With four fans, index
  // 4 gives table[3], while 0 and 5 give null.
  return index >= 1 && index <= N ? table[index - 1] : nullptr;
}

// The paper feed's, then the finishing's own (none on the model 5310).
CStpmtr2Ph* Stepper(uint8_t index) {
  // A null entry looks to the caller just like an index outside the table, so both are refused.
  CStpmtr2Ph* const steppers[] = {&g_StpFeed, FinishingStepper()};
  return Entry(steppers, index);
}

CFpgaChopMotor* DcMotor(uint8_t index) {
  CFpgaChopMotor* const motors[] = {&g_ChopRibbonTakeUp, &g_ChopRibbonSupply};
  return Entry(motors, index);
}

// The model's own sensors sit between "PrintPosi" and the reserves.
CAdSensor* AdSensor(uint8_t index) {
  CAdSensor* sensors[7 + kModelAdSensorsMax + 2] = {&g_AdThv,         &g_AdThvOffset, &g_AdEnvTherm, &g_AdFHeadTherm,
                                                    &g_AdColorSensor, &g_AdPaperEnd,  &g_AdPrintPosi};
  uint32_t count = 7;
  // The reserves' numbers depend on the model: with two sensors of its own these are 8 and 9, and
  // the reserves become 10 and 11.
  count += ModelAdSensors(&sensors[count]);
  sensors[count++] = &g_AdReserve1;
  sensors[count++] = &g_AdReserve2;
  return index >= 1 && index <= count ? sensors[index - 1] : nullptr;
}

CFanCnt* Fan(uint8_t index) {
  CFanCnt* const fans[] = {&g_HeadFan1, &g_HeadFan2, &g_IntakeFan, &g_StepperFan};
  return Entry(fans, index);
}

CPortLed* PanelLed(uint8_t index) {
  CPortLed* const leds[] = {&g_PowerLed, &g_ErrorLed};
  return Entry(leds, index);
}

CColorLed* ColorLed(uint8_t index) {
  CColorLed* const leds[] = {&g_ColorLedR, &g_ColorLedG, &g_ColorLedB};
  return Entry(leds, index);
}

// kHasSlitter is tested too, so that a finishing stepper on a model without a slitter does not
// switch the paper feed's power.
bool IsSlitterStepper(const CStpmtr2Ph* stepper) { return kHasSlitter && stepper == FinishingStepper(); }

uint8_t TestStepper(SDiagnosisRecord& r) {
  CStpmtr2Ph* stepper = Stepper(r.ucArgument1);
  if (stepper == nullptr) return kResultRefused;
  const uint8_t operation = r.ucArgument2;
  // An unknown operation answers 0 and moves nothing, unlike the motor and fan tests, which refuse
  // it.
  if (operation < kRunForward || operation > kStop) return 0;
  // The slitter's driver is powered through the paper-feed stepper's
  // channel; the paper-feed motor holds meanwhile.
  const bool slitter = IsSlitterStepper(stepper);
  if (operation == kStop) {
    uint32_t state = kStpStopped;
    stepper->GetState(&state);
    // Only a motor at constant speed is stopped directly; in any other state, a running ramp
    // included, it goes through the deceleration call.
    if (state == kStpConstant) {
      stepper->StopAndHold();
    } else {
      stepper->DecelAndHold();
    }
    if (slitter) {
      g_StpFeed.SetPower(0);
      g_StpFeed.SetHold(0);
    }
    return 0;
  }
  if (slitter) {
    // Hold comes before power here, and the stop branch releases them in the opposite order.
    g_StpFeed.SetHold(1);
    g_StpFeed.SetPower(1);
  }
  uint32_t level = 0;
  // Handed to the start calls below, so the test runs at the current level already set.
  stepper->GetCurrentLevel(&level);
  const uint32_t direction = operation == kRunForward || operation == kAccelerateForward ? 0 : 1;
  if (operation == kRunForward || operation == kRunBackward) {
    stepper->StartConstant(kTestRate, direction, level, 0);
  } else {
    // The ramp object ends with this block, but the stepper is given the table's address; the
    // table is therefore a global and not a local array.
    CRampTable ramp(g_aulStepperTestRamp, 1);
    ramp.SetTimerValues(kTestRate, kTestTopRate, kTestUpTimeMs);
    stepper->StartRamp(g_aulStepperTestRamp, kTestTopIndex, direction, level, 0, 0);
  }
  return 0;
}

uint8_t TestDcMotor(const SDiagnosisRecord& r) {
  CFpgaChopMotor* motor = DcMotor(r.ucArgument1);
  if (motor == nullptr) return kResultRefused;
  switch (r.ucArgument2) {
    case 1:
      motor->SetDuty(kMotorTestDuty);
      motor->Forward();
      return 0;
    case 2:
      motor->SetDuty(kMotorTestDuty);
      motor->Reverse();
      return 0;
    case 3:
      // Stops first and then clears the duty; the two start cases set the duty before the
      // direction.
      motor->Stop();
      motor->SetDuty(0);
      return 0;
    default: return kResultRefused;
  }
}

// A failed read still answers: the driver has raised its error.
uint8_t ReadAdSensor(SDiagnosisRecord& r) {
  CAdSensor* sensor = AdSensor(r.ucArgument1);
  if (sensor == nullptr) return kResultRefused;
  uint32_t value = 0;
  sensor->Read8(&value);
  // Only the low 8 bits fit the record. The preset 0 is what goes back if the read stores nothing.
  r.ucValue = static_cast<uint8_t>(value);
  return 0;
}

uint8_t ReadBinaryInput(SDiagnosisRecord& r) {
  CBinarySensor* input = BinarySensorByNumber(r.ucArgument1);
  if (input == nullptr) return kResultRefused;
  uint32_t value = 0;
  input->Read(&value);
  r.ucValue = static_cast<uint8_t>(value);
  return 0;
}

// A fan switched by hand stays as it is: the monitor's fan control keeps
// out while the override is set.
uint8_t TestFan(const SDiagnosisRecord& r) {
  CFanCnt* fan = Fan(r.ucArgument1);
  if (fan == nullptr) return kResultRefused;
  switch (r.ucArgument2) {
    case 1:
      fan->On();
      g_cCondMonitor.SetFanOverride(1);
      return 0;
    case 2:
      fan->Off();
      // One override serves all four fans, so switching any of them off gives control back to the
      // monitor.
      g_cCondMonitor.SetFanOverride(0);
      return 0;
    default: return kResultRefused;
  }
}

uint8_t TestPanelLed(const SDiagnosisRecord& r) {
  CPortLed* led = PanelLed(r.ucArgument1);
  uint8_t result = kResultRefused;
  if (led != nullptr && r.ucArgument2 == 1) {
    led->On();
    result = 0;
  } else if (led != nullptr && r.ucArgument2 == 2) {
    led->Off();
    result = 0;
  }
  // The state's own LED pattern comes back.
  if (result != 0) g_cCondMonitor.RequestStateEvaluation();
  return result;
}

// Argument 1: the colour in bits 3-0, the operation in bits 7-4; argument
// 2: the duty in percent.
uint8_t TestColorLed(const SDiagnosisRecord& r) {
  // For example 0x12 is operation 1 on colour 2, green on, and 0x23 is operation 2 on colour 3,
  // blue off.
  CColorLed* led = ColorLed(r.ucArgument1 & 0x0F);
  const uint32_t operation = r.ucArgument1 >> 4;
  if (led == nullptr || (operation != 1 && operation != 2)) return kResultRefused;
  led->Off();
  // A duty above 100 is cut to 100, so 150 gives full brightness.
  if (operation == 1) led->OnWithDuty(r.ucArgument2 > kFullDuty ? kFullDuty : r.ucArgument2);
  return 0;
}

void StopEverything() {
  // The actuators are stopped before the mechanism initialisation is requested, so a motor left
  // running by a test does not run on until then.
  StopAllActuators();
  CEventMng::RequestAction(kActionMechaInitialize);
  g_cCondMonitor.RequestStateEvaluation();
  g_ColorLedR.Off();
  g_ColorLedG.Off();
  g_ColorLedB.Off();
}

}  // namespace

// There is one record: the caller fills in sub-code and arguments before RunMechanismCommand, and
// must read the result before the next command overwrites it.
SDiagnosisRecord* GetDiagnosisRecord() { return &g_sDiagnosisRecord; }

int32_t RunMechanismCommand() {
  SDiagnosisRecord& r = g_sDiagnosisRecord;
  // Done for every command, even one that is refused below.
  power_save_mode::Exit();
  g_cPreheat.Stop();
  // Keeps a test without a reading from returning the value of the one before.
  r.ucValue = 0;
  uint8_t result = 0;
  switch (r.ucSubCode) {
    // Result 0 means only that the self-diagnosis was requested, not that it ran or passed.
    case kDiagSelfDiagnosis: CEventMng::RequestAction(kActionSelfDiagnosis); break;
    case kDiagStepper: result = TestStepper(r); break;
    case kDiagDcMotor: result = TestDcMotor(r); break;
    case kDiagAdSensor: result = ReadAdSensor(r); break;
    case kDiagBinaryInput: result = ReadBinaryInput(r); break;
    case kDiagFan: result = TestFan(r); break;
    case kDiagPanelLed: result = TestPanelLed(r); break;
    case kDiagColorLed: result = TestColorLed(r); break;
    case kDiagSlitterWaste:
      // Run from the host channel: the sequence must not pump it again.
      if (kHasSlitter) {
        FinishingParts().pfnSeqClearWaste(kSeqAbortFrontLock);
      } else {
        result = kResultRefused;
      }
      break;
    case kDiagStatusPrint:
      StartStatusPrint();
      g_cCondMonitor.RequestStateEvaluation();
      break;
    case kDiagStopAll: StopEverything(); break;
    default: result = kResultRefused; break;
  }
  r.ucResult = result;
  return 0;
}

void StartStatusPrint() {}

// The host's device tests (Self-diagnosis execution Command): single
// motors, fans and LEDs switched, single sensors and inputs read, the
// self-diagnosis and the mechanism initialisation requested.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct SDiagnosisRecord {
  uint8_t ucResult;  // 0 done, 1 refused
  uint8_t ucSubCode;
  uint8_t ucArgument1;
  uint8_t ucArgument2;
  uint8_t ucValue;
};
#pragma pack(pop)

// Sub-codes.
constexpr uint8_t kDiagSelfDiagnosis = 1;
constexpr uint8_t kDiagStepper = 3;
constexpr uint8_t kDiagDcMotor = 4;
constexpr uint8_t kDiagAdSensor = 6;
constexpr uint8_t kDiagBinaryInput = 7;
constexpr uint8_t kDiagFan = 8;
constexpr uint8_t kDiagPanelLed = 9;
constexpr uint8_t kDiagColorLed = 10;
constexpr uint8_t kDiagSlitterWaste = 16;
constexpr uint8_t kDiagStatusPrint = 128;
constexpr uint8_t kDiagStopAll = 240;
// Answered at once; the head-voltage tuning follows the reply.
constexpr uint8_t kDiagThvTuning = 255;

SDiagnosisRecord* GetDiagnosisRecord();

// The job of host request bit 64: runs the record's sub-code and leaves the
// result and the value in the record. 0.
int32_t RunMechanismCommand();

// The status print (action 5, the top menu's entry and sub-code 128):
// nothing in either build.
void StartStatusPrint();

// The action bodies of the panel and service functions, run by the state
// machine's action table. Each clears its own action bit.
#pragma once

#include <cstdint>

int32_t ActionSystemReset();
int32_t ActionServiceMenu();
int32_t ActionDataLoad();
int32_t ActionThvAutoTuning();
int32_t ActionSelfDiagnosis();
int32_t ActionColorSensorCalib();
int32_t ActionMechaInitialize();
int32_t ActionLedBlink();
int32_t ActionToneDataUpdate();
int32_t ActionToneCurveReset();

// The data load: asked for while the two EEPROMs disagree; the start-up
// header results and serial texts of the main board and the removable part.
extern uint32_t g_ulDataLoadRequest;
extern uint32_t g_ulDataLoadPollTick;
extern uint32_t g_ulMainHeaderResult;
extern uint32_t g_ulEepHeaderResult;
extern char g_acMainSerial[9];
extern char g_acEepSerial[9];
extern uint32_t g_ulDataConflictShown;
// The cutter's side has been found since power-on.
extern uint32_t g_ulCutterInitDone;

// Start-up: compares the identities of the two EEPROM devices and asks for
// a data load when they disagree.
void CheckBoardIdMatch();
// Main loop: while a data load is asked for, requests it once a second.
void PollDataLoadRequest();
// Start-up: clears the self-diagnosis result record.
void ClearAutoDiagResBuf();

#include "firmware/app/app_main.h"

#include <cstring>

#include "firmware/app/tasks.h"
#include "firmware/base/model.h"
#include "firmware/core/cond_monitor.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_states.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/hour_meter.h"
#include "firmware/core/lcd.h"
#include "firmware/core/msp_update.h"
#include "firmware/core/paper_roll.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/program_image.h"
#include "firmware/core/state_led.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/core/tone_curve.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/usb_identity.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/panel/panel_actions.h"
#include "firmware/print/image_proc_param.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/print/print_job_ctrl.h"
#include "firmware/sequence/component_timing.h"
#include "firmware/sequence/standby_rewind.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

// The clock restarts here at every power-on until the host sets it.
constexpr SRtcTime kPowerOnTime = {0, 0, 0, 1, 1, 0};

// The paper on a full roll, in mm.
constexpr double kFullRollLength = 97186.0;

constexpr uint32_t kSerialNumberLength = sizeof(g_acPrinterSerialNo);

// A serial number as text: the slot holds 8 characters without a terminator.
struct SSerialText {
  char acText[kSerialNumberLength + 1];
};

SSerialText SerialText(const char* serial) {
  SSerialText text = {};
  std::memcpy(text.acText, serial, kSerialNumberLength);
  return text;
}

void ReadSerialNumbers() {
  EepParamAt(kEepSlotPrinterSerial)->Read(g_acPrinterSerialNo);
  syslog(LOG_EMERG, "[MAIN] Printer S/N = %s", SerialText(g_acPrinterSerialNo).acText);
  char user_serial[kSerialNumberLength] = {};
  EepParamAt(kEepSlotUserSerial)->Read(user_serial);
  syslog(LOG_EMERG, "[MAIN] User S/N = %s", SerialText(user_serial).acText);
}

// The table data into its mirror: a table that loaded gives the head its
// table, one that did not raises its fault. LoadTable's result.
int32_t InitTableData() {
  syslog(LOG_EMERG, "[MAIN] Table Initialize ...");
  const int32_t result = LoadTable();
  if (result == 0) {
    uint32_t head_table = 0;
    GetCurrentTableItemAddress(0, &head_table);
    g_cHeadFpga.WriteTable480(head_table);
    return 0;
  }
  const uint32_t code = result == -1 ? 0x1260 : result == -2 ? 0x1240 : result == -3 ? 0x1241 : 0x1242;
  g_cErrorStatus.Raise(code, 0, 0);
  return result;
}

// The head-type strap picks the head's table set, name and code.
void ApplyHeadType(bool table_loaded) {
  constexpr uint32_t kNameAt = 9;
  constexpr uint32_t kNameLength = 7;
  g_FpgaReg.ReadOptionStrap();
  uint32_t strap = 0;
  g_FpgaReg.GetOptionStrap(&strap);
  const bool toshiba = strap == 0;
  if (table_loaded) SelectTableSet(toshiba ? 9 : 0);
  std::memcpy(g_acHeadTypeText + kNameAt, toshiba ? "Toshiba" : "Kyocera", kNameLength);
  g_cThvCnt.SetHeadCode(toshiba ? ThvCnt::kHeadCodeToshiba : ThvCnt::kHeadCodeKyocera);
  SetStatusItem(kStatusItemHeadType, toshiba ? 1 : 0, 1);
}

// Without a configured FPGA the head voltage stays as the board left it and
// the feed stepper's driver and ramps wait for the next start.
void CheckFpgaAndHeadVoltage() {
  if (g_lFpgaConfigResult != 0) {
    g_cErrorStatus.Raise(0x1000, 0, 0);
    return;
  }
  g_FpgaReg.ReadRaw(CFpgaReg::kBase + 0x06, &g_usFpgaVersion);
  syslog(LOG_EMERG, "fpga ver = %x", static_cast<unsigned>(g_usFpgaVersion));
  g_cThvCnt.Initialize();
  InitFeedStepperDriver();
  // Held in reset since construction, as the feed stepper's driver was: the
  // second feed stepper would never turn and cut pieces would stay in the
  // slitters.
  if constexpr (kHasSlitter) g_StpSlitter.ResetDriver();
  syslog(LOG_EMERG, "Calculate Rampup Curve ...");
  BuildFeedRampTables();
}

// The option input picks the slitting speeds and drives its output line.
// Without the slitter there is no option input and the line is on.
void ApplyStartupOption() {
  if constexpr (!kHasSlitter) {
    g_OutGp0_7.On();
    return;
  }
  uint32_t option = 0;
  g_InStartupOption.ReadStable(&option);
  if (option != 0) {
    g_OutGp0_7.On();
  } else {
    g_OutGp0_7.Off();
  }
  SettingByNumber(kSettingSlittingMainMaxPps)->Set(option != 0 ? 4000 : 5024);
  SettingByNumber(kSettingSlittingSlitterMaxPps)->Set(option != 0 ? 6160 : 6400);
}

// "Rollback Flag   " 2 and 3: no paper is taken as loaded.
void CheckPaperPathMode() {
  constexpr int32_t kPaperNotLoaded = 2;
  int32_t mode = 0;
  SettingByNumber(kSettingRollbackFlag)->Get(&mode);
  syslog(LOG_EMERG, "[MAIN] RollbackFlag = %d ", static_cast<int>(mode));
  if (mode != 2 && mode != 3) return;
  SettingByNumber(kSettingRollbackFlag)->Set(kPaperNotLoaded);
  g_cErrorStatus.Raise(0x8222, 0, 0);
}

void DumpStates() {
  CEventMng* const states[] = {
      &g_cEventMngReadyB,        &g_cEventMngReadyA,      &g_cEventMngPreReady, &g_cEventMngNoPaper,
      &g_cEventMngNoRibbon,      &g_cEventMngMediaIncorr, &g_cEventMngJam,      &g_cEventMngCoverOpen,
      &g_cEventMngCoverCloseErr, &g_cEventMngHError,      &g_cEventMngMError,   &g_cEventMngPapRemove,
  };
  for (CEventMng* state : states) state->DumpState();
}

}  // namespace

void AppHookPreInit() {}
void AppHookInit() {}

void InitAppEarly() {
  InitStatusItems();
  InitHostChannel();
  SelectPreheatTables(EPreheatTableSet::kA);
  GetCutListRecord()[1] = 0xFF;
}

void SetPrintDefaults() {
  constexpr int32_t kTensions[] = {50, 50, 50, 80};
  SelectPreheatTables(EPreheatTableSet::kB);
  g_ulLockClosedLevel = 0;
  g_cPrintJobCtrl.InitRearDummyLines(112, 112, 112, 112);
  for (uint32_t i = 0; i < 4; ++i) SettingByNumber(kSettingTensionY + i)->Set(kTensions[i]);
}

void InitAppDefaults() {
  SetPrintDefaults();
  BuildFeedRampTables();
}

int32_t InitFeedStepperDriver() {
  const int32_t result = g_StpFeed.SetCurrent(1);
  WaitUs(10);
  g_StpFeed.ResetDriver();
  return result;
}

int32_t AppMain() {
  AppHookPreInit();
  AppHookInit();
  InitAppEarly();
  // Interrupt inputs 1 to 5 (1 to 4 without the slitter stepper).
  for (uint32_t input = 1; input <= kModel.ulGpioInterruptInputs; ++input) BspIrqEnable(input);
  syslog(LOG_EMERG, "Motor Enable ON ...");
  g_OutMotorEnable.On();
  syslog(LOG_EMERG, "PhotoSen LED ON ...");
  g_OutPhotoSensorLed.Off();  // lit by the low level
  syslog(LOG_EMERG, "Power Save Mode OFF ...");
  g_OutGp6_12.On();
  g_cStateLed.SetPanelLeds(kPanelLedBlink, kPanelLedOff);
  DumpEeprom();
  write_fw_to_msp();
  syslog(LOG_EMERG, "LCD Initialize ...");
  g_cLcd.InitDevice();
  g_cLcd.InitScreen();
  g_cLcd.WriteText("Initializing    ", 0, 16);
  ApplyStartupOption();
  g_FpgaReg.Init();
  g_cHeadFpga.Initialize();
  g_cUsTimeBase.InitUsTimer();
  RtcSoftReset();
  syslog(LOG_EMERG, "[MAIN] RTC On");
  RtcStart(&kPowerOnTime);
  g_cEepromMng.UpdateHeaderVersion();
  CheckBoardIdMatch();
  syslog(LOG_EMERG, "[MAIN] InitShMemUsb ...");
  InitHostMailboxes();
  syslog(LOG_EMERG, "[MAIN] usb_attention ...");
  InitHostChannel();
  syslog(LOG_EMERG, "[MAIN] InitUsbProcess ...");
  InitUsbCommandLayer();
  InitAppDefaults();
  ReadSerialNumbers();
  InsertSerialIntoDeviceId(g_acPrinterSerialNo);
  g_cImageProcParam.Initialize(g_acPrinterSerialNo);
  int32_t driver_mode = 0;
  SettingByNumber(kSettingDriverMode)->Get(&driver_mode);
  SetUsbDeviceIdMode(static_cast<uint32_t>(driver_mode));
  // The version records before the host can ask for them and before the
  // table and FPGA checks below raise errors that record them.
  ReadImageHeaders();
  // A host that attaches now sees "initialising" until the first state
  // evaluation, not the snapshot the command layer was cleared to.
  NotifyStatusChange();
  syslog(LOG_EMERG, "[MAIN] IoctlConnectUsb ...");
  BspUsbConnect();
  ApplyHeadType(InitTableData() == 0);
  syslog(LOG_EMERG, "[MAIN] ToneCurve Initialize ...");
  LoadToneCurves();
  // The size list of mode 0 without restriction.
  g_cPrintSizeTable.SetModeRaw(0);
  g_cPrintSizeTable.SetRestriction(0);
  g_cPrintSizeTable.SelectList();
  g_cPrintSizeTable.BuildSizeList();
  g_pCurrentState = &g_cEventMngReadyB;
  RequestStartupActions(g_pCurrentState);
  CheckFpgaAndHeadVoltage();
  g_pRftagMng = &g_cRftagMng;
  syslog(LOG_EMERG, "RFID Tag Module Initializing...");
  BspRftagInit();
  g_cRibbonHistory.Initialize();
  CheckPaperPathMode();
  g_cStateLed.SetPanelLeds(kPanelLedOn, kPanelLedKeep);
  DumpStates();
  g_dPaperDiameterMax = CalcRollDiameter(kFullRollLength);
  syslog(LOG_EMERG, "Paper Diameter Max: %d (/10) mm", static_cast<int>(g_dPaperDiameterMax * 10));
  g_StpFeed.StampStopTime();
  g_ChopRibbonSupply.SetPeriod(2000);
  g_cCondMonitor.WaitLocksSettled();
  ClearAutoDiagResBuf();
  LoadHourMeter();
  g_ulHourMeterRun = 1;
  g_cEepromMng.ReportSizeError();
  LoadHostList();
  syslog(LOG_EMERG, "SComponentTiming: %d bytes", static_cast<int>(sizeof(SComponentTiming)));
  ReadComponentTimingLog();
  ApplyAutoRewindTime();
  SetPowerSaveIdleTime();
  syslog(LOG_EMERG, "Main Loop ...");
  AppMainLoop();
  ShutdownBoard();
  return 0;
}

int32_t AppMainLoop() {
  while (g_ulQuitMainLoop == 0) {
    MainLoopChecks();
    if (g_ulQuitMainLoop != 0) break;
    g_cCondMonitor.EvaluateState();
    if (g_pCurrentState == &g_cEventMngReadyA) CheckIdlePowerSave();
    if (g_ulQuitMainLoop != 0) break;
    g_pCurrentState->Run();
  }
  return 0;
}

void MainLoopChecks() {
  g_cErrorLog.EraseOldSectorIfFull();
  g_cCondMonitor.CheckCoverLocks();
  g_cCondMonitor.CheckPaper();
  g_cCondMonitor.IdleRewindTick();
  g_cCondMonitor.PumpHostChannel();
  g_cCondMonitor.CheckPrintData();
  g_cCondMonitor.CheckKeys();
  g_cCondMonitor.ControlHeadFans();
  g_cCondMonitor.CheckThermistors();
  g_cCondMonitor.CheckFpgaStatus();
  SaveHourMeter();
  PollDataLoadRequest();
}

#include "firmware/app/app_main.h"

#include <cstring>

#include "firmware/app/cond_monitor.h"
#include "firmware/app/tasks.h"
#include "firmware/core/component_timing.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/hour_meter.h"
#include "firmware/core/msp_update.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/program_image.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/core/time_base.h"
#include "firmware/core/tone_curve.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/usb_identity.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/panel/lcd.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_RAM uint16_t g_usFpgaVersion;
FW_RAM char g_acHeadTypeText[] = "HeadType:       ";

namespace {

// The clock restarts here at every power-on until the host sets it.
constexpr SRtcTime kPowerOnTime = {0, 0, 0, 1, 1, 0};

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

// Without a configured FPGA the head voltage stays as the board left it.
void CheckFpgaAndHeadVoltage() {
  if (g_lFpgaConfigResult != 0) {
    g_cErrorStatus.Raise(0x1000, 0, 0);
    return;
  }
  g_FpgaReg.ReadRaw(CFpgaReg::kBase + 0x06, &g_usFpgaVersion);
  syslog(LOG_EMERG, "fpga ver = %x", static_cast<unsigned>(g_usFpgaVersion));
  g_cThvCnt.Initialize();
}

}  // namespace

int32_t AppMain() {
  SelectPreheatTables(EPreheatTableSet::kA);
  InitHostChannel();
  DumpEeprom();
  write_fw_to_msp();
  syslog(LOG_EMERG, "LCD Initialize ...");
  g_cLcd.InitDevice();
  g_cLcd.InitScreen();
  g_cLcd.WriteText("Initializing    ", 0, 16);
  g_FpgaReg.Init();
  g_cHeadFpga.Initialize();
  g_cUsTimeBase.InitUsTimer();
  RtcSoftReset();
  syslog(LOG_EMERG, "[MAIN] RTC On");
  RtcStart(&kPowerOnTime);
  g_cEepromMng.UpdateHeaderVersion();
  syslog(LOG_EMERG, "[MAIN] InitShMemUsb ...");
  InitHostMailboxes();
  syslog(LOG_EMERG, "[MAIN] usb_attention ...");
  InitHostChannel();
  syslog(LOG_EMERG, "[MAIN] InitUsbProcess ...");
  InitUsbCommandLayer();
  SelectPreheatTables(EPreheatTableSet::kB);
  ReadSerialNumbers();
  InsertSerialIntoDeviceId(g_acPrinterSerialNo);
  int32_t driver_mode = 0;
  SettingByNumber(kSettingDriverMode)->Get(&driver_mode);
  SetUsbDeviceIdMode(static_cast<uint32_t>(driver_mode));
  syslog(LOG_EMERG, "[MAIN] IoctlConnectUsb ...");
  BspUsbConnect();
  ApplyHeadType(InitTableData() == 0);
  syslog(LOG_EMERG, "[MAIN] ToneCurve Initialize ...");
  LoadToneCurves();
  CheckFpgaAndHeadVoltage();
  g_pRftagMng = &g_cRftagMng;
  syslog(LOG_EMERG, "RFID Tag Module Initializing...");
  BspRftagInit();
  ReadImageHeaders();
  g_cRibbonHistory.Initialize();
  LoadHourMeter();
  g_ulHourMeterRun = 1;
  g_cEepromMng.ReportSizeError();
  LoadHostList();
  syslog(LOG_EMERG, "SComponentTiming: %d bytes", static_cast<int>(sizeof(SComponentTiming)));
  ReadComponentTimingLog();
  syslog(LOG_EMERG, "Main Loop ...");
  AppMainLoop();
  ShutdownBoard();
  return 0;
}

int32_t AppMainLoop() {
  while (g_ulQuitMainLoop == 0) MainLoopChecks();
  return 0;
}

void MainLoopChecks() {
  g_cErrorLog.EraseOldSectorIfFull();
  g_cCondMonitor.PumpHostChannel();
  SaveHourMeter();
}

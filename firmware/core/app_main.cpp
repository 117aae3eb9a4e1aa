/*
 * Brings the board up once, loops until g_ulQuitMainLoop becomes nonzero, then shuts the board
 * down. AppMain runs the start-up steps in order, reporting progress through syslog and the LCD,
 * and hands control to AppMainLoop. Each pass there pumps the host channel and then calls
 * SaveHourMeter.
 */
#include "firmware/core/app_main.h"

#include "firmware/core/cond_monitor.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/serial_number.h"
#include "firmware/core/tasks.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/host/mailbox.h"
#include "firmware/panel/lcd.h"
#include "platform/kernel/itron.h"

namespace {

// The clock restarts here at every power-on until the host sets it.
constexpr SRtcTime kPowerOnTime = {0, 0, 0, 1, 1, 0};

// The printer's number stays in the global g_acPrinterSerialNumber after the call; the user's is
// read into a stack buffer and only logged.
void LogSerialNumbers() {
  ReadSerialNumber(kEepSlotPrinterSerial, g_acPrinterSerialNumber);
  syslog(LOG_EMERG, "[MAIN] Printer S/N = %s", g_acPrinterSerialNumber);
  char user_serial[kSerialNumberLength + 1];
  ReadSerialNumber(kEepSlotUserSerial, user_serial);
  syslog(LOG_EMERG, "[MAIN] User S/N = %s", user_serial);
}

}  // namespace

int32_t AppMain() {
  InitHostChannel();
  syslog(LOG_EMERG, "LCD Initialize ...");
  g_cLcd.InitDevice();
  g_cLcd.InitScreen();
  g_cLcd.WriteText("Initializing    ", 0, 16);
  g_cUsTimeBase.InitUsTimer();
  RtcSoftReset();
  syslog(LOG_EMERG, "[MAIN] RTC On");
  RtcStart(&kPowerOnTime);
  g_cEepromMng.UpdateHeaderVersion();
  syslog(LOG_EMERG, "[MAIN] InitShMemUsb ...");
  InitHostMailboxes();
  syslog(LOG_EMERG, "[MAIN] usb_attention ...");
  InitHostChannel();
  LogSerialNumbers();
  LoadHourMeter();
  // Set after LoadHourMeter; the first SaveHourMeter comes later still, in the main loop's first
  // pass.
  g_ulHourMeterRun = 1;
  g_cEepromMng.ReportSizeError();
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
  g_cCondMonitor.PumpHostChannel();
  SaveHourMeter();
}

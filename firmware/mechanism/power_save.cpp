/*
 * Switches a group of outputs, the head voltage and the preheat off together and back on together,
 * with one flag telling which state holds. Entry comes from the idle check, which compares the
 * time since the last recorded activity with a limit in seconds, or acts on a pending request.
 * Exit doubles as the activity marker.
 */
#include "firmware/mechanism/power_save.h"

#include "firmware/core/parameter_table.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/thv_cnt.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_RAM uint32_t g_ulPowerSaveActive;
FW_RAM uint8_t g_ucPowerSaveRequest;
FW_RAM uint32_t g_ulLastActivityMs;
FW_RAM uint16_t g_usPowerSaveIdleLimit = 10;  // until start-up reads the setting

namespace {

constexpr uint32_t kExitSettleMs = 100;

void SetPreheatSwitches(int32_t on) {
  SettingByNumber(kSettingPreheatSwReady)->Set(on);
  SettingByNumber(kSettingPreheatSwPrint)->Set(on);
}

uint32_t ElapsedMsSince(uint32_t start) { return g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs()); }

}  // namespace

namespace power_save_mode {

void Enter() {
  if (SettingValue(kSettingPowerSaveOn) == 0 && g_ucPowerSaveRequest == 0) return;
  // The request is used up even when power save is already active, so it cannot trigger a second
  // entry after the next exit.
  g_ucPowerSaveRequest = 0;
  if (g_ulPowerSaveActive == 1) return;
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  g_ulPowerSaveActive = 1;
  g_cThvCnt.PowerOff();
  g_OutGp6_12.Off();
  g_OutPhotoSensorLed.On();  // dark: the LED is lit by the low level
  g_OutGp6_3.Off();
  g_OutGp6_1.Off();
  SetPreheatSwitches(0);
  g_cPreheat.Stop();
  syslog(LOG_EMERG, "%u msec needed to enter to power save mode", static_cast<unsigned>(ElapsedMsSince(start)));
  syslog(LOG_EMERG, "Power save entered @%s", "void power_save_mode::Enter()");
}

void Exit() {
  // Recorded before the active test, so a call while awake still restarts the idle time.
  g_ulLastActivityMs = g_cMsTimeBase.GetTickMs();
  if (g_ulPowerSaveActive == 0) return;
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  g_ulPowerSaveActive = 0;
  g_OutGp6_12.On();
  g_cThvCnt.PowerOn();
  g_OutPhotoSensorLed.Off();
  g_OutGp6_3.On();
  g_OutGp6_1.On();
  SetPreheatSwitches(1);
  syslog(LOG_EMERG, "%u msec needed to exit from power save mode", static_cast<unsigned>(ElapsedMsSince(start)));
  syslog(LOG_EMERG, "Power save exited @%s", "void power_save_mode::Exit()");
  // Blocks the caller for 100 ms after everything is back on; the logged time leaves this out.
  WaitMs(kExitSettleMs);
}

}  // namespace power_save_mode

void CheckIdlePowerSave() {
  // A pending request skips the idle time here and the on/off setting in Enter.
  if (g_ucPowerSaveRequest == 1 ||
      g_cMsTimeBase.ElapsedSeconds(g_ulLastActivityMs, g_cMsTimeBase.GetTickMs()) >= g_usPowerSaveIdleLimit) {
    power_save_mode::Enter();
  }
}

void RequestPowerSaveNow() { g_ucPowerSaveRequest = 1; }

void SetPowerSaveIdleTime() {
  // Minutes become seconds: 10 gives 600. The 16-bit limit holds settings up to 1092 minutes
  // (65520 s).
  g_usPowerSaveIdleLimit = static_cast<uint16_t>(SettingValue(kSettingPowerSaveTime) * 60);
}

uint32_t IsPowerSaveActive() { return g_ulPowerSaveActive; }

void EnablePowerSave() { SettingByNumber(kSettingPowerSaveOn)->Set(1); }
void DisablePowerSave() { SettingByNumber(kSettingPowerSaveOn)->Set(0); }

#include "firmware/app/tasks.h"

#include "firmware/app/app_main.h"
#include "firmware/core/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/state_led.h"
#include "firmware/app/static_init.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/io_port.h"
#include "firmware/hostif/usb_task.h"
#include "platform/kernel/crt.h"

FW_RAM uint32_t g_ulTaskFinish;
FW_RAM uint32_t g_ulQuitMainLoop;
FW_RAM uint32_t g_ulHourMeterRun;
FW_RAM uint32_t g_ulHourMeterStamp;
FW_RAM uint32_t g_ulOnHours;
FW_RAM uint32_t g_ulOnMinutes;
FW_RAM uint32_t g_ulOnHoursSaved;
FW_RAM uint32_t g_ulOnMinutesSaved;

namespace {

constexpr ID kTaskMain = 1;
constexpr ID kTaskApp = 2;
constexpr ID kTaskUsb = 3;
constexpr ID kTaskLed = 4;
constexpr PRI kMainTaskLowPriority = 14;
constexpr uint32_t kUsbTaskPeriodMs = 2;
constexpr uint32_t kLedTaskMinPeriodMs = 100;
constexpr uint32_t kMaxOnHours = 65535;
constexpr uint32_t kMsPerMinute = 60000;

// GPIO interrupt inputs armed at start-up and disarmed at shutdown.
constexpr uint32_t kGpioInterruptInputs = kModel5310 ? 4 : 5;

constexpr uint32_t kDeadlineSlots = 6;
struct SDeadline {
  uint32_t ulStart;
  uint32_t ulEnd;
};
FW_RAM SDeadline g_Deadlines[kDeadlineSlots];

SDeadline* Deadline(uint32_t slot) { return slot >= 1 && slot <= kDeadlineSlots ? &g_Deadlines[slot - 1] : nullptr; }

SYSTIM KernelTime() {
  SYSTIM now = 0;
  get_tim(&now);
  return now;
}

bool DeadlinePassed(const SDeadline& d, SYSTIM now) {
  if (d.ulStart <= d.ulEnd) return now >= d.ulEnd;
  return d.ulEnd <= now && now < d.ulStart;  // the end lies past the wrap
}

}  // namespace

// ---- tasks ----

void MainTask(VP_INT exinf) {
  vmsk_log(LOG_UPTO(LOG_INFO), LOG_UPTO(LOG_EMERG));
  syslog(LOG_EMERG, "Sample program starts (exinf = %d).", static_cast<int>(exinf));
  HrTimerInit();
  OpenDrivers();
  RunStaticInitialisation();
  act_tsk(kTaskApp);
  chg_pri(kTaskMain, kMainTaskLowPriority);
  // Runs again only when every other task waits: after the application ended.
  syslog(LOG_EMERG, "all task is terminated");
  kernel_exit();
}

void AppTask(VP_INT) {
  syslog(LOG_EMERG, "APP Task is active.\n");
  g_ulTaskFinish = 0;
  act_tsk(kTaskUsb);
  act_tsk(kTaskLed);
  AppMain();
  syslog(LOG_EMERG, "APP fin\n");
  g_ulTaskFinish = 1;
  ext_tsk();
}

void UsbTask(VP_INT) {
  syslog(LOG_EMERG, "USB Task is active.\n");
  while (g_ulTaskFinish == 0) {
    UsbTaskStep();
    dly_tsk(kUsbTaskPeriodMs);
  }
  syslog(LOG_EMERG, "USB fin\n");
  ext_tsk();
}

void LedTask(VP_INT) {
  syslog(LOG_EMERG, "LED Task is active.\n");
  while (g_ulTaskFinish == 0) {
    UpdateHourMeter();
    uint32_t period = 0;
    g_cStateLed.Tick(&period);
    g_FpgaReg.PulseResetBit();
    dly_tsk(period < kLedTaskMinPeriodMs ? kLedTaskMinPeriodMs : period);
  }
  syslog(LOG_EMERG, "LED fin\n");
  ext_tsk();
}

// ---- hour meter ----

void UpdateHourMeter() {
  if (g_ulHourMeterRun == 0) {
    g_ulHourMeterStamp = HrTimerRead();  // time before start-up is not counted
    return;
  }
  if (g_ulOnHours >= kMaxOnHours) return;
  uint32_t now = 0;
  const uint32_t elapsed = HrTimerElapsedMs(g_ulHourMeterStamp, &now);
  if (elapsed < kMsPerMinute) return;
  // The rest beyond the minute is dropped.
  if (++g_ulOnMinutes > 59) {
    ++g_ulOnHours;
    g_ulOnMinutes = 0;
  }
  g_ulHourMeterStamp = now;
}

// The hours and the minutes live in two EEPROM slots; the saved copies
// follow only successful writes, so a failed write is tried again on the
// next pass.
void LoadHourMeter() {
  g_ulOnHoursSaved = 0;
  g_ulOnMinutesSaved = 0;
  EepParamAt(kEepSlotOnHours)->Read(&g_ulOnHoursSaved);
  EepParamAt(kEepSlotOnMinutes)->Read(&g_ulOnMinutesSaved);
  g_ulOnHours = g_ulOnHoursSaved;
  g_ulOnMinutes = g_ulOnMinutesSaved;
  SetStatusItem(kStatusItemOnHours, g_ulOnHours, 1);
}

void SaveHourMeter() {
  const uint32_t minutes = g_ulOnMinutes;
  if (minutes != g_ulOnMinutesSaved && EepParamAt(kEepSlotOnMinutes)->Write(&minutes) == 0) {
    g_ulOnMinutesSaved = minutes;
  }
  const uint32_t hours = g_ulOnHours;
  if (hours != g_ulOnHoursSaved && EepParamAt(kEepSlotOnHours)->Write(&hours) == 0) {
    g_ulOnHoursSaved = hours;
    SetStatusItem(kStatusItemOnHours, hours, 1);
  }
}

// ---- stop and reset ----

void SetQuitMainLoop() { g_ulQuitMainLoop = 1; }

int32_t RequestReset(uint32_t mode) {
  if (mode == 1) {
    HardReset();
  } else {
    SetQuitMainLoop();
  }
  return 0;
}

void ShutdownBoard() {
  BspDspStop();
  BspUsbClose();
  for (uint32_t input = 1; input <= kGpioInterruptInputs; ++input) BspIrqDisable(input);
}

void HardReset() {
  syslog(LOG_EMERG, "Hard reset");
  g_OutBoardReset.Off();  // the board resets in hardware
}

// ---- kernel-call helpers ----

ER CheckServiceCall(const char* file, int line, const char* expression, ER result) {
  if (result < 0) {
    syslog(LOG_ERROR, "%s reported by `%s' in line %d of `%s'.", itron_strerror(result), expression, line, file);
  }
  return result;
}

int32_t SetDeadline(uint32_t slot, uint32_t ms) {
  SDeadline* d = Deadline(slot);
  if (!d) return -1;
  d->ulStart = KernelTime();
  d->ulEnd = d->ulStart + ms;
  return 0;
}

uint32_t GetDeadlineRemaining(uint32_t slot) {
  SDeadline* d = Deadline(slot);
  if (!d) return 1;
  const SYSTIM now = KernelTime();
  return DeadlinePassed(*d, now) ? 0 : d->ulEnd - now;
}

int32_t CheckDeadline(uint32_t slot) {
  SDeadline* d = Deadline(slot);
  if (!d) return 1;
  return DeadlinePassed(*d, KernelTime()) ? 0 : -1;
}

// ---- CPU exception ----

void CpuExceptionHandler(void* p_excinf) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
  syslog(LOG_EMERG, "CPU exception handler (p_excinf = %08p).", p_excinf);
#pragma GCC diagnostic pop
  if (!sns_ctx()) syslog(LOG_WARNING, "sns_ctx() is not TRUE in CPU exception handler.");
  if (!sns_dpn()) syslog(LOG_WARNING, "sns_dpn() is not TRUE in CPU exception handler.");
  syslog(LOG_DEBUG, "sns_loc = %d sns_dsp = %d", sns_loc(), sns_dsp());
  syslog(LOG_DEBUG, "vxsns_loc = %d vxsns_ctx = %d vxsns_dsp = %d vxsns_dpn = %d", vxsns_loc(p_excinf),
         vxsns_ctx(p_excinf), vxsns_dsp(p_excinf), vxsns_dpn(p_excinf));
  if (!vxsns_loc(p_excinf) && !vxsns_ctx(p_excinf)) {
    ID tskid = TSK_NONE;
    CHECK_SERVICE_CALL(iget_tid(&tskid));
    CHECK_SERVICE_CALL(iras_tex(tskid, 0x8000));
  } else {
    syslog(LOG_NOTICE, "Sample program ends with exception.");
  }
  // Resuming behind a faulting access would run on corrupted state: end the
  // kernel, which resets the board.
  kernel_exit();
}

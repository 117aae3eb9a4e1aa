/*
 * Runs the firmware's four kernel tasks from start to stop. MainTask brings up the timer and the
 * drivers and constructs the globals before it activates AppTask, which starts the USB and LED
 * tasks and then stays in AppMain until the application ends. Those two tasks poll a shared finish
 * flag and leave by themselves once it is set; MainTask, waiting at a low priority, then ends the
 * kernel. The rest is helpers: soft and hard reset, board shutdown, call checking, the CPU
 * exception handler and numbered deadline slots on the kernel clock.
 */
#include "firmware/app/tasks.h"

#include "firmware/app/app_main.h"
#include "firmware/app/static_init.h"
#include "firmware/base/model.h"
#include "firmware/core/hour_meter.h"
#include "firmware/core/state_led.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/io_port.h"
#include "firmware/hostif/usb_task.h"
#include "platform/kernel/crt.h"

// AppTask clears it before it activates the USB and LED tasks, so a stale 1 cannot end their loops
// at once. Setting it to 1 ends each loop at its next test, after the delay then running.
FW_RAM uint32_t g_ulTaskFinish;

namespace {

constexpr ID kTaskMain = 1;
constexpr ID kTaskApp = 2;
constexpr ID kTaskUsb = 3;
constexpr ID kTaskLed = 4;
constexpr PRI kMainTaskLowPriority = 14;
constexpr uint32_t kUsbTaskPeriodMs = 2;
constexpr uint32_t kLedTaskMinPeriodMs = 100;

constexpr uint32_t kDeadlineSlots = 6;
struct SDeadline {
  uint32_t ulStart;
  uint32_t ulEnd;
};
FW_RAM SDeadline g_Deadlines[kDeadlineSlots];

// Slots count from 1: slot 1 is g_Deadlines[0] and slot 6 the last. 0 and 7 give a null pointer,
// which each caller turns into its own error value.
SDeadline* Deadline(uint32_t slot) { return slot >= 1 && slot <= kDeadlineSlots ? &g_Deadlines[slot - 1] : nullptr; }

SYSTIM KernelTime() {
  SYSTIM now = 0;
  get_tim(&now);
  return now;
}

bool DeadlinePassed(const SDeadline& d, SYSTIM now) {
  if (d.ulStart <= d.ulEnd) return now >= d.ulEnd;
  // Start 0xFFFFFF00 plus 0x200 ms wraps to end 0x100: at 0xFFFFFFF0 and at 0x50 the deadline
  // still runs, from 0x100 on it has passed.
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
    // The wait has a floor of 100 ms: a period of 0 waits 100, one of 250 waits 250.
    dly_tsk(period < kLedTaskMinPeriodMs ? kLedTaskMinPeriodMs : period);
  }
  syslog(LOG_EMERG, "LED fin\n");
  ext_tsk();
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
  for (uint32_t input = 1; input <= kModel.ulGpioInterruptInputs; ++input) BspIrqDisable(input);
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

// A slot outside 1 to 6 reads as 1 ms left, not as expired. Unsigned subtraction also holds across
// the wrap: end 0x100 at time 0xFFFFFFF0 leaves 0x110.
uint32_t GetDeadlineRemaining(uint32_t slot) {
  SDeadline* d = Deadline(slot);
  if (!d) return 1;
  const SYSTIM now = KernelTime();
  return DeadlinePassed(*d, now) ? 0 : d->ulEnd - now;
}

// Gives 0 once the deadline has passed, -1 while it runs and 1 for a slot outside 1 to 6.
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
    // No task has an exception routine: the kernel refuses the raise and the
    // task goes on behind the faulting access.
    ID tskid = TSK_NONE;
    CHECK_SERVICE_CALL(iget_tid(&tskid));
    CHECK_SERVICE_CALL(iras_tex(tskid, 0x8000));
    return;
  }
  syslog(LOG_NOTICE, "Sample program ends with exception.");
  kernel_exit();  // resets the board
}

#include "firmware/app/kernel_cfg.h"

#include "firmware/app/tasks.h"
#include "firmware/base/model.h"
#include "firmware/driver/board_port.h"
#include "firmware/driver/interrupt_handlers.h"
#include "firmware/driver/usb_driver.h"

namespace {

constexpr uint32_t kStackSize = 8192;

const KernelTaskDef kTasks[] = {
    {1, MainTask, 10, kStackSize, true, 1},
    {2, AppTask, 13, kStackSize, false, 2},
    {3, UsbTask, 12, kStackSize, false, 3},
    {4, LedTask, 11, kStackSize, false, 4},
};

const KernelSemaphoreDef kSemaphores[] = {
    {1, false, 1, 1},  // the C run-time library's recursive lock
    {2, false, 0, 1},  // serial port 1 receive
    {3, false, 1, 1},  // serial port 1 send
    {4, false, 0, 1},  // serial port 2 receive
    {5, false, 1, 1},  // serial port 2 send
    {6, true, 1, 1},   // the mailbox areas between the USB and application tasks
};

// Handler number: interrupt controller channel << 16 | system event.
constexpr INHNO Inhno(uint32_t channel, uint32_t event) { return channel << 16 | event; }

const KernelInterruptDef kInterrupts[] = {
    {Inhno(2, 21), kernel_timer_handler},
    {Inhno(3, 53), IsrConsoleUart},
    {Inhno(4, 58), UsbIsr},
    {Inhno(5, 42), IsrGpioBank01},
    {Inhno(6, 44), IsrGpioBank23},
    {Inhno(7, 65), IsrPwm1Event},
    {Inhno(8, 25), IsrMspUart},
#if !MODEL_5310
    {Inhno(9, 49), IsrGpioBank67},  // slitter stepper pulses
#endif
    {Inhno(10, 61), IsrUart2},
};

constexpr EXCNO kDataAbort = 4;

const KernelExceptionDef kExceptions[] = {
    {kDataAbort, CpuExceptionHandler},
};

}  // namespace

const KernelConfig g_KernelConfig = {
    kTasks,
    sizeof kTasks / sizeof kTasks[0],
    kSemaphores,
    sizeof kSemaphores / sizeof kSemaphores[0],
    kInterrupts,
    sizeof kInterrupts / sizeof kInterrupts[0],
    kExceptions,
    sizeof kExceptions / sizeof kExceptions[0],
    {BoardSysInitialize, BoardSysExit, BoardPutChar, BoardDefineInterrupt, g_IntHandlerTable, kMaxIntNum},
};

// The four tasks, the soft stop and the hard reset, the kernel-call check
// and the deadline slots.
#pragma once

#include <cstdint>

#include "firmware/core/quit_main_loop.h"
#include "platform/kernel/itron.h"

void MainTask(VP_INT exinf);
void AppTask(VP_INT exinf);
void UsbTask(VP_INT exinf);
void LedTask(VP_INT exinf);
void CpuExceptionHandler(void* p_excinf);

extern uint32_t g_ulTaskFinish;
int32_t RequestReset(uint32_t mode);
void ShutdownBoard();

// Logs a failed kernel service call with the call's text and place.
ER CheckServiceCall(const char* file, int line, const char* expression, ER result);
#define CHECK_SERVICE_CALL(expression) CheckServiceCall(__FILE__, __LINE__, #expression, (expression))

int32_t SetDeadline(uint32_t slot, uint32_t ms);
uint32_t GetDeadlineRemaining(uint32_t slot);
int32_t CheckDeadline(uint32_t slot);

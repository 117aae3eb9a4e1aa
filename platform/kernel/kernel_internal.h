// Shared between the kernel's own files.
#pragma once

#include "platform/kernel/kernel.h"

namespace kernel {

// State of the context a CPU exception interrupted.
struct ExceptionFrame {
  BOOL locked;
  BOOL in_handler;
  BOOL dispatch_disabled;
  BOOL dispatch_pending;
};

const KernelConfig& Config();
void Dispatch();
[[noreturn]] void HaltCpu(const char* why);

void ResetSyslog();
void PrintBufferedLog();

}  // namespace kernel

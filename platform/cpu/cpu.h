// The processor's IRQ mask bit (CPSR I), as the ARM's MSR/MRS instructions
// change it. Unmasking takes a pending interrupt at once.
#pragma once

#include "platform/cpu/vcpu.h"

inline void CpuMaskIrq() {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  cpu.Step(vcpu::StepKind::kRead);
  cpu.SetIrqMasked(true);
}

inline void CpuUnmaskIrq() {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  cpu.SetIrqMasked(false);
  cpu.PollInterrupt();
}

inline bool CpuIrqMasked() { return vcpu::TheCpu().IrqMasked(); }

// The processor stops for good (an endless loop with interrupts masked).
[[noreturn]] inline void CpuHalt(const char* why) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  cpu.RequestStop(vcpu::StopReason::kHalt, why);
  cpu.CheckStop();
  throw vcpu::CpuStop{vcpu::StopReason::kHalt};
}

// Processor operations below the register access: the IRQ mask bit (CPSR
// I), as the ARM's MSR/MRS instructions change it (unmasking takes a pending
// interrupt at once), the wait for interrupt and the IRQ vector.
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

// The processor waits for an interrupt (it wakes on the IRQ line whether the
// mask lets the interrupt in or not).
inline void CpuWaitForInterrupt() { vcpu::TheCpu().WaitForInterrupt(); }

// The IRQ exception's slot in the vector page: the code an interrupt enters.
using CpuVector = vcpu::Cpu::Vector;
inline CpuVector CpuIrqVector() { return vcpu::TheCpu().IrqEntry(); }
inline void CpuSetIrqVector(CpuVector entry) { vcpu::TheCpu().SetIrqEntry(entry); }

// The processor stops for good (an endless loop with interrupts masked).
[[noreturn]] inline void CpuHalt(const char* why) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  cpu.RequestStop(vcpu::StopReason::kHalt, why);
  cpu.CheckStop();
  throw vcpu::CpuStop{vcpu::StopReason::kHalt};
}

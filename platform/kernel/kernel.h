// The kernel stand-in: static configuration, start and the controls the
// simulated board and its harness use. The firmware sees only itron.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/vcpu.h"
#include "platform/kernel/itron.h"

struct KernelTaskDef {
  ID id;
  void (*entry)(VP_INT exinf);
  PRI priority;
  uint32_t stack_size;
  bool active_at_start;
  VP_INT exinf;
};

struct KernelSemaphoreDef {
  ID id;
  bool fifo;  // false: waiters queue by priority
  uint32_t initial;
  uint32_t max;
};

struct KernelInterruptDef {
  INHNO inhno;
  FP handler;
};

struct KernelExceptionDef {
  EXCNO excno;
  void (*handler)(void* p_excinf);
};

// The board-specific hooks of the kernel.
struct KernelBoardPort {
  void (*initialize)(void);  // before any task runs
  void (*exit)(void);        // at kernel end; resets the board
  void (*put_char)(char c);  // low-level console output
  void (*define_interrupt)(INHNO inhno, FP handler);
  FP* handler_table;  // read by the interrupt entry
  uint32_t handler_count;
};

struct KernelConfig {
  const KernelTaskDef* tasks;
  size_t task_count;
  const KernelSemaphoreDef* semaphores;
  size_t semaphore_count;
  const KernelInterruptDef* interrupts;
  size_t interrupt_count;
  const KernelExceptionDef* exceptions;
  size_t exception_count;
  KernelBoardPort board;
};

namespace kernel {

// Boots the kernel on the virtual CPU: board initialisation, interrupt
// definitions, the tick timer and the tasks active at start. Returns with
// the CPU paused; Resume lets the first task run.
void Start(const KernelConfig& config);

// Releases the task contexts after the CPU stopped (reset or halt); the
// kernel can then be started again.
void Join();

// Called by a device event to hand the CPU to the controller (the host
// thread that resumed it); used by the harness to stop the firmware at a
// virtual time. Returns when the controller resumes the CPU.
void PauseForController();
// Controller side: runs the firmware's contexts on the calling thread until
// one pauses for the controller or every context has ended (board reset or
// halt).
void Resume();
// After Resume: true if the CPU paused, false if every context has ended.
bool WaitPaused();

// Introspection for tests.
SYSTIM SystemTime();
ID RunningTask();
// How often a task has been given the CPU since the kernel started.
uint64_t DispatchCount(ID tskid);
// The system log's buffer, oldest first (the kernel prints it when it ends).
std::vector<std::string> BufferedLog();
// Moves the kernel's clock (tests of code that handles its 32-bit wrap).
void SetSystemTimeForTest(SYSTIM now);

}  // namespace kernel

// A uITRON kernel on the virtual CPU: each task runs in a context of its own
// (its own stack), and every context runs on the host thread that resumes
// the CPU, one at a time. Scheduling is strict fixed priority with
// preemption; interrupt handlers run nested in the interrupted context and a
// dispatch they cause is delayed until the outermost one returns. While every
// task waits, the context that gave up the CPU idles on its own stack.
#include "platform/kernel/kernel.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/cpu/context.h"
#include "platform/kernel/kernel_internal.h"

namespace kernel {
namespace {

using vcpu::TheCpu;

// Unwind a task's context after ext_tsk; caught only by the context's entry.
struct TaskExit {};
struct TaskRestart {};  // ext_tsk with a queued activation

// Registers of the system-on-chip used by the kernel's own chip support:
// the interrupt controller (prioritised index and nesting level of the IRQ
// host interrupt, status clear, channel map) and the tick timer.
constexpr uint32_t kAintcSicr = 0xFFFEE024;
constexpr uint32_t kAintcCmrBase = 0xFFFEE400;
constexpr uint32_t kAintcHipir2 = 0xFFFEE904;
constexpr uint32_t kAintcHinlr2 = 0xFFFEF104;
constexpr uint32_t kHinlrOverwrite = 0x80000000;
constexpr uint32_t kHipirNone = 0x80000000;

constexpr uint32_t kTimer0Prd12 = 0x01C20018;
constexpr uint32_t kTimer0Tcr = 0x01C20020;
constexpr uint32_t kTimer0Tgcr = 0x01C20024;
constexpr uint32_t kTimer0IntCtlStat = 0x01C20044;
constexpr uint32_t kTimerClockHz = 24000000;

enum class TaskState { kDormant, kReady, kWaiting };
enum class WaitKind { kNone, kDelay, kSemaphore };

struct Tcb {
  const KernelTaskDef* def = nullptr;
  TaskState state = TaskState::kDormant;
  PRI priority = 0;
  uint64_t ready_seq = 0;  // precedence among tasks of one priority
  WaitKind wait = WaitKind::kNone;
  SYSTIM wake_at = 0;
  uint32_t activations = 0;  // queued act_tsk requests
  bool irq_masked = false;   // CPSR I bit while the task is not running
  uint64_t dispatches = 0;
  std::unique_ptr<vcpu::Context> context;
};

struct Scb {
  const KernelSemaphoreDef* def = nullptr;
  uint32_t count = 0;
  std::deque<Tcb*> waiters;
};

struct Kernel {
  const KernelConfig* config = nullptr;
  std::vector<std::unique_ptr<Tcb>> tasks;  // index id - 1
  std::vector<Scb> semaphores;              // index id - 1

  Tcb* running = nullptr;              // the task whose context holds the CPU
  vcpu::Context* executing = nullptr;  // that context (or one its task left behind)
  vcpu::Context* host = nullptr;       // the controller's thread, while it resumed the CPU
  vcpu::Context* paused_in = nullptr;  // the context the controller resumes
  Tcb* boot_task = nullptr;            // first task, released by the controller
  Tcb* last_run = nullptr;             // the task that ran last (none while idling)
  // Contexts of tasks that ended and were activated again while their old
  // context still ran; released with the rest.
  std::vector<std::unique_ptr<vcpu::Context>> retired;
  bool stopping = false;
  bool paused = false;

  int handler_depth = 0;
  bool in_exception = false;
  bool idling = false;
  bool cpu_locked = false;
  bool dispatch_disabled = false;
  bool dispatch_pending = false;
  SYSTIM systim = 0;
  // The step count and happenings after the latest clock read.
  uint64_t clock_read_steps = ~uint64_t{0};
  uint64_t clock_read_happenings = ~uint64_t{0};
  uint32_t quiet_clock_reads = 0;  // in a row, up to the latest
  uint64_t next_ready_seq = 1;
};

Kernel k;

// The task of the running context; none while the controller has the CPU.
Tcb* Self() { return k.host ? k.running : nullptr; }

Tcb* TaskById(ID id) {
  if (id == TSK_SELF) return k.handler_depth == 0 ? Self() : nullptr;
  if (id < 1 || static_cast<size_t>(id) > k.tasks.size()) return nullptr;
  return k.tasks[id - 1].get();
}

Scb* SemById(ID id) {
  if (id < 1 || static_cast<size_t>(id) > k.semaphores.size()) return nullptr;
  return &k.semaphores[id - 1];
}

bool InNonTaskContext() { return k.handler_depth > 0 || k.in_exception || Self() == nullptr; }

void MakeReady(Tcb* t) {
  t->state = TaskState::kReady;
  t->wait = WaitKind::kNone;
  t->ready_seq = k.next_ready_seq++;
}

Tcb* HighestReady() {
  Tcb* best = nullptr;
  for (auto& t : k.tasks) {
    if (t->state != TaskState::kReady) continue;
    if (!best || t->priority < best->priority || (t->priority == best->priority && t->ready_seq < best->ready_seq)) {
      best = t.get();
    }
  }
  return best;
}

void ThrowIfStopping() {
  if (k.stopping) throw vcpu::CpuStop{TheCpu().PendingStop()};
}

// Leaves the running context for `next`'s; a finished context never comes
// back.
void SwitchTo(Tcb* next, bool finished) {
  vcpu::Context& from = *k.executing;
  TheCpu().NoteActivity();
  k.running = next;
  k.executing = next->context.get();
  TheCpu().SetIrqMasked(next->irq_masked);
  vcpu::Context::Switch(from, *next->context, finished);
}

// Gives the CPU to `next` and waits until it comes back to the caller.
void HandTo(Tcb* next) {
  SwitchTo(next, false);
  ThrowIfStopping();
}

void CountDispatch(Tcb* t) {
  if (t != k.last_run) ++t->dispatches;
  k.last_run = t;
}

// Picks the task to run, idling in the running context while none is ready.
Tcb* PickNext() {
  Tcb* next = HighestReady();
  if (next) {
    CountDispatch(next);
    return next;
  }
  vcpu::Cpu& cpu = TheCpu();
  const bool saved_mask = cpu.IrqMasked();
  k.idling = true;
  k.last_run = nullptr;
  cpu.SetIrqMasked(false);
  try {
    while (!(next = HighestReady())) cpu.Idle();
  } catch (...) {
    k.idling = false;
    throw;
  }
  k.idling = false;
  cpu.SetIrqMasked(saved_mask);
  CountDispatch(next);
  return next;
}

}  // namespace

void Dispatch() {
  Tcb* me = Self();
  if (k.handler_depth > 0 || k.in_exception || k.dispatch_disabled || k.cpu_locked || me == nullptr) {
    k.dispatch_pending = true;
    return;
  }
  k.dispatch_pending = false;
  me->irq_masked = TheCpu().IrqMasked();
  Tcb* next = PickNext();
  if (next != me) HandTo(next);
}

namespace {

// The end of a task's context: it ended (dormant) or the CPU stopped. An
// ended task gives the CPU to the next one; on a stop every other context
// with frames unwinds in turn, and the last one returns the CPU to the
// controller.
[[noreturn]] void Leave(bool stopped) {
  if (!stopped) {
    try {
      SwitchTo(PickNext(), true);
    } catch (const vcpu::CpuStop&) {
      stopped = true;  // while idling
    }
  }
  k.stopping = true;
  vcpu::Context& me = *k.executing;
  for (auto& t : k.tasks) {
    if (t->context && t->context.get() != &me && t->context->Live()) SwitchTo(t.get(), true);  // no return
  }
  k.paused = false;
  k.paused_in = nullptr;
  k.executing = nullptr;
  vcpu::Context::Switch(me, *k.host, true);
  std::abort();  // never resumed
}

void TaskMain(void* arg) {
  Tcb* t = static_cast<Tcb*>(arg);
  bool stopped = false;
  for (bool restart = true; restart;) {
    restart = false;
    try {
      t->def->entry(t->def->exinf);
      ext_tsk();
    } catch (const TaskRestart&) {
      restart = true;
    } catch (const TaskExit&) {
    } catch (const vcpu::CpuStop&) {
      stopped = true;
    }
  }
  Leave(stopped);
}

void Activate(Tcb* t) {
  t->priority = t->def->priority;
  t->irq_masked = false;
  MakeReady(t);
  if (t->context && t->context.get() == k.executing) {
    // Activated while its ended context idles: that context finishes first.
    k.retired.push_back(std::move(t->context));
  }
  if (t->context) {
    t->context->Restart();
  } else {
    t->context = std::make_unique<vcpu::Context>(TaskMain, t);
  }
}

// The IRQ entry: find the highest pending event, let only higher channels
// nest, clear its status, run its handler with interrupts enabled.
void InterruptEntry() {
  vcpu::Cpu& cpu = TheCpu();
  const vcpu::Nanos spin = cpu.Spin();
  const uint32_t hipir = board::RegRead32(kAintcHipir2);
  if (hipir & kHipirNone) return;
  const uint32_t event = hipir & 0x3FF;
  const uint32_t cmr = board::RegRead32(kAintcCmrBase + (event & ~3u));
  const uint32_t channel = (cmr >> ((event & 3) * 8)) & 0xFF;
  const uint32_t saved_level = board::RegRead32(kAintcHinlr2) & 0x1FF;
  board::RegWrite32(kAintcHinlr2, kHinlrOverwrite | channel);
  board::RegWrite32(kAintcSicr, event);

  const KernelBoardPort& port = k.config->board;
  FP handler = event < port.handler_count ? port.handler_table[event] : nullptr;
  if (handler == nullptr) {
    syslog(LOG_EMERG, "2 Unregistered Interrupt occurs.");
    HaltCpu("unregistered interrupt");
  }
  ++k.handler_depth;
  cpu.SetIrqMasked(false);
  try {
    handler();
  } catch (...) {
    --k.handler_depth;
    throw;
  }
  cpu.SetIrqMasked(true);
  --k.handler_depth;
  board::RegWrite32(kAintcHinlr2, kHinlrOverwrite | saved_level);
  // A tick that woke no task changes nothing a poller waits for; any other
  // handler's work ends a spin.
  if (handler == kernel_timer_handler && !k.dispatch_pending) cpu.SetSpin(spin);
  if (k.handler_depth == 0 && !k.idling && k.dispatch_pending) Dispatch();
}

// The processor's exception number of a data abort.
constexpr EXCNO kExcDataAbort = 4;

// The data abort's entry: the handler registered for the exception runs in
// the faulting context, with a frame of that context's state; an exception
// without a handler stops the processor.
void DataAbortEntry(uint32_t address) {
  ExceptionFrame frame{k.cpu_locked, k.handler_depth > 0 || k.in_exception, k.dispatch_disabled,
                       k.handler_depth > 0 || k.in_exception || k.cpu_locked || k.dispatch_disabled};
  for (size_t i = 0; i < k.config->exception_count; ++i) {
    if (k.config->exceptions[i].excno != kExcDataAbort) continue;
    const bool saved = k.in_exception;
    k.in_exception = true;
    k.config->exceptions[i].handler(&frame);
    k.in_exception = saved;
    return;
  }
  char why[64];
  std::snprintf(why, sizeof why, "unregistered CPU exception: data abort at 0x%08X", address);
  HaltCpu(why);
}

void StartTickTimer() {
  // Timer 1:2 of Timer64P0 in continuous mode, one period per millisecond.
  board::RegWrite32(kTimer0Tgcr, board::RegRead32(kTimer0Tgcr) & ~1u);
  board::RegWrite32(kTimer0Prd12, kTimerClockHz / 1000 - 1);
  board::RegWrite32(kTimer0IntCtlStat, board::RegRead32(kTimer0IntCtlStat) | 1u);
  board::RegWrite32(kTimer0Tcr, (board::RegRead32(kTimer0Tcr) & ~(3u << 6)) | (2u << 6));
  board::RegWrite32(kTimer0Tgcr, board::RegRead32(kTimer0Tgcr) | 1u | (1u << 2));
}

}  // namespace

// ---------------------------------------------------------------- control --

void Start(const KernelConfig& config) {
  k.config = &config;
  k.tasks.clear();
  for (size_t i = 0; i < config.task_count; ++i) {
    auto t = std::make_unique<Tcb>();
    t->def = &config.tasks[i];
    k.tasks.push_back(std::move(t));
  }
  k.semaphores.assign(config.semaphore_count, Scb{});
  for (size_t i = 0; i < config.semaphore_count; ++i) {
    k.semaphores[i].def = &config.semaphores[i];
    k.semaphores[i].count = config.semaphores[i].initial;
  }
  k.running = nullptr;
  k.executing = nullptr;
  k.paused_in = nullptr;
  k.boot_task = nullptr;
  k.last_run = nullptr;
  k.stopping = false;
  k.paused = false;
  k.handler_depth = 0;
  k.in_exception = false;
  k.idling = false;
  k.cpu_locked = false;
  k.dispatch_disabled = false;
  k.dispatch_pending = false;
  k.systim = 0;
  ResetSyslog();

  vcpu::Cpu& cpu = TheCpu();
  cpu.SetIrqMasked(true);
  cpu.SetIrqEntry(InterruptEntry);  // the board port may put a stub of its own before it
  cpu.SetDataAbortEntry(DataAbortEntry);
  config.board.initialize();
  for (size_t i = 0; i < config.interrupt_count; ++i) {
    config.board.define_interrupt(config.interrupts[i].inhno, config.interrupts[i].handler);
  }
  StartTickTimer();

  for (auto& t : k.tasks) {
    if (t->def->active_at_start) Activate(t.get());
  }
  Tcb* first = HighestReady();
  if (first == nullptr) HaltCpu("no task is active at start");
  // The controller holds the CPU until it resumes the board.
  k.boot_task = first;
  k.paused = true;
}

void Join() {
  k.tasks.clear();
  k.semaphores.clear();
  k.retired.clear();
  k.running = nullptr;
  k.executing = nullptr;
  k.paused_in = nullptr;
  k.boot_task = nullptr;
  k.paused = false;
}

void PauseForController() {
  if (!k.host) return;  // the controller has the CPU already
  k.paused = true;
  k.paused_in = k.executing;
  vcpu::Context::Switch(*k.paused_in, *k.host);
}

bool WaitPaused() { return k.paused; }

void Resume() {
  if (!k.paused) return;
  vcpu::Context host;
  k.host = &host;
  k.paused = false;
  if (Tcb* first = k.boot_task) {
    k.boot_task = nullptr;
    k.running = first;
    k.paused_in = first->context.get();
    CountDispatch(first);
    TheCpu().SetIrqMasked(first->irq_masked);
  }
  k.executing = k.paused_in;
  vcpu::Context::Switch(host, *k.paused_in);
  k.host = nullptr;
}

SYSTIM SystemTime() { return k.systim; }

uint64_t DispatchCount(ID tskid) {
  Tcb* t = TaskById(tskid);
  return t ? t->dispatches : 0;
}

void SetSystemTimeForTest(SYSTIM now) { k.systim = now; }

ID RunningTask() { return (k.running && !k.idling && k.handler_depth == 0) ? k.running->def->id : TSK_NONE; }

const KernelConfig& Config() { return *k.config; }

void HaltCpu(const char* why) {
  TheCpu().RequestStop(vcpu::StopReason::kHalt, why);
  TheCpu().CheckStop();
  throw vcpu::CpuStop{vcpu::StopReason::kHalt};
}

}  // namespace kernel

// ------------------------------------------------------------ service calls --

using kernel::k;
using kernel::TaskState;
using kernel::Tcb;
using kernel::WaitKind;

// Inline in every service call: most of them are a step and a few loads.
[[gnu::always_inline]] static inline void ServiceStep() { vcpu::TheCpu().Step(vcpu::StepKind::kServiceCall); }

// Taking or giving a semaphore is work, not waiting: it costs a call's
// time and leaves the spin as it was (unless something happened during it).
// Grown with the spin, a task that copies a mailbox word by word under its
// semaphore would take up to a millisecond a word and hold the lower tasks
// off for a tenth of a second.
[[gnu::noinline]] static void FullSemaphoreStep(vcpu::Nanos spin, uint64_t happenings) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  ServiceStep();
  if (cpu.Happenings() == happenings + 1) cpu.SetSpin(spin);
}

// A quick step is the call's one happening: the spin goes back at once.
[[gnu::always_inline]] static inline void SemaphoreStep() {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  const vcpu::Nanos spin = cpu.Spin();
  const uint64_t happenings = cpu.Happenings();
  cpu.SetSpin(0);
  if (cpu.QuickStep(vcpu::StepKind::kServiceCall)) {
    cpu.SetSpin(spin);
  } else {
    FullSemaphoreStep(spin, happenings);
  }
}

ER act_tsk(ID tskid) {
  ServiceStep();
  Tcb* t = kernel::TaskById(tskid);
  if (!t) return E_ID;
  if (t->state != TaskState::kDormant) {
    if (t->activations >= 1) return E_QOVR;
    ++t->activations;
    return E_OK;
  }
  kernel::Activate(t);
  kernel::Dispatch();
  return E_OK;
}

void ext_tsk(void) {
  ServiceStep();
  Tcb* me = kernel::Self();
  if (kernel::InNonTaskContext()) kernel::HaltCpu("ext_tsk from a non-task context");
  if (me->activations > 0) {
    // A queued activation starts the task again in the same context.
    --me->activations;
    me->priority = me->def->priority;
    kernel::MakeReady(me);
    me->irq_masked = false;
    Tcb* next = kernel::PickNext();
    if (next != me) kernel::HandTo(next);
    throw kernel::TaskRestart{};
  }
  // The task's frames unwind first; its context then gives the CPU away.
  me->state = TaskState::kDormant;
  throw kernel::TaskExit{};
}

ER chg_pri(ID tskid, PRI tskpri) {
  ServiceStep();
  Tcb* t = kernel::TaskById(tskid);
  if (!t) return E_ID;
  if (t->state == TaskState::kDormant) return E_OBJ;
  t->priority = tskpri == TPRI_INI ? t->def->priority : tskpri;
  if (t->state == TaskState::kReady) t->ready_seq = k.next_ready_seq++;
  kernel::Dispatch();
  return E_OK;
}

ER dly_tsk(RELTIM dlytim) {
  ServiceStep();
  if (kernel::InNonTaskContext() || k.cpu_locked || k.dispatch_disabled) return E_CTX;
  Tcb* me = kernel::Self();
  me->state = TaskState::kWaiting;
  me->wait = WaitKind::kDelay;
  me->wake_at = k.systim + dlytim;
  kernel::Dispatch();
  return E_OK;
}

// After a clock read's step: how many quiet reads in a row it ends, and
// where it stands for the next one.
static inline void NoteClockRead(SYSTIM* p_systim, uint64_t before, bool again) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  const uint64_t after = cpu.Happenings();
  k.quiet_clock_reads = after != before ? 0 : again ? k.quiet_clock_reads + 1 : 1;
  k.clock_read_steps = cpu.Steps();
  k.clock_read_happenings = after;
  *p_systim = k.systim;
}

// A clock read whose quick step was declined: its step may run events or
// an interrupt. Apart, so that the quick one keeps nothing across a call.
[[gnu::noinline]] static ER FullClockRead(SYSTIM* p_systim, uint64_t before, bool again, bool held) {
  vcpu::TheCpu().FullStep(held ? vcpu::StepKind::kHeldClockRead : vcpu::StepKind::kClockRead);
  NoteClockRead(p_systim, before, again);
  return E_OK;
}

ER get_tim(SYSTIM* p_systim) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  // A poll that reads only the clock: the two reads before this one came
  // one after the other with nothing happening during or between them, so
  // the clock stands until its tick. (Two reads in a row may be one pass of
  // a longer loop; three are a wait on the clock.)
  const uint64_t before = cpu.Happenings();
  const bool again = cpu.Steps() == k.clock_read_steps && before == k.clock_read_happenings;
  const bool held = again && k.quiet_clock_reads >= 2;
  // One call per kind, so each step's quantum is a constant.
  const bool quick = held ? cpu.QuickStep(vcpu::StepKind::kHeldClockRead) : cpu.QuickStep(vcpu::StepKind::kClockRead);
  if (!quick) return FullClockRead(p_systim, before, again, held);
  NoteClockRead(p_systim, before, again);
  return E_OK;
}

// The running task queues on `s` until a signal hands it the count. Apart
// from wai_sem, whose taking of a free count is most of its calls.
[[gnu::noinline]] static void WaitOnSemaphore(kernel::Scb* s) {
  Tcb* me = kernel::Self();
  me->state = TaskState::kWaiting;
  me->wait = WaitKind::kSemaphore;
  auto pos = s->waiters.end();
  if (!s->def->fifo) {
    pos = s->waiters.begin();
    while (pos != s->waiters.end() && (*pos)->priority <= me->priority) ++pos;
  }
  s->waiters.insert(pos, me);
  vcpu::TheCpu().NoteActivity();
  kernel::Dispatch();
}

ER wai_sem(ID semid) {
  SemaphoreStep();
  kernel::Scb* s = kernel::SemById(semid);
  if (!s) return E_ID;
  if (kernel::InNonTaskContext() || k.cpu_locked || k.dispatch_disabled) return E_CTX;
  if (s->count > 0) {
    --s->count;
    return E_OK;
  }
  WaitOnSemaphore(s);
  return E_OK;
}

// Readies the first task waiting on `s`.
[[gnu::noinline]] static void ReleaseWaiter(kernel::Scb* s) {
  Tcb* t = s->waiters.front();
  s->waiters.pop_front();
  kernel::MakeReady(t);
  vcpu::TheCpu().NoteActivity();
  kernel::Dispatch();
}

static ER SignalSemaphore(ID semid) {
  kernel::Scb* s = kernel::SemById(semid);
  if (!s) return E_ID;
  if (!s->waiters.empty()) {
    ReleaseWaiter(s);
    return E_OK;
  }
  if (s->count >= s->def->max) return E_QOVR;
  ++s->count;
  return E_OK;
}

ER sig_sem(ID semid) {
  SemaphoreStep();
  if (kernel::InNonTaskContext()) return E_CTX;
  return SignalSemaphore(semid);
}

ER isig_sem(ID semid) {
  SemaphoreStep();
  if (!kernel::InNonTaskContext()) return E_CTX;
  return SignalSemaphore(semid);
}

ER loc_cpu(void) {
  ServiceStep();
  k.cpu_locked = true;
  vcpu::TheCpu().SetIrqMasked(true);
  return E_OK;
}

ER unl_cpu(void) {
  ServiceStep();
  k.cpu_locked = false;
  vcpu::TheCpu().SetIrqMasked(false);
  if (k.dispatch_pending) kernel::Dispatch();
  vcpu::TheCpu().PollInterrupt();
  return E_OK;
}

ER dis_dsp(void) {
  ServiceStep();
  if (kernel::InNonTaskContext() || k.cpu_locked) return E_CTX;
  k.dispatch_disabled = true;
  return E_OK;
}

ER ena_dsp(void) {
  ServiceStep();
  if (kernel::InNonTaskContext() || k.cpu_locked) return E_CTX;
  k.dispatch_disabled = false;
  if (k.dispatch_pending) kernel::Dispatch();
  return E_OK;
}

BOOL sns_ctx(void) { return kernel::InNonTaskContext() ? TRUE : FALSE; }
BOOL sns_loc(void) { return k.cpu_locked ? TRUE : FALSE; }
BOOL sns_dsp(void) { return k.dispatch_disabled ? TRUE : FALSE; }
BOOL sns_dpn(void) { return (kernel::InNonTaskContext() || k.cpu_locked || k.dispatch_disabled) ? TRUE : FALSE; }

ER iget_tid(ID* p_tskid) {
  if (!kernel::InNonTaskContext()) return E_CTX;
  *p_tskid = (k.running && !k.idling) ? k.running->def->id : TSK_NONE;
  return E_OK;
}

ER iras_tex(ID tskid, TEXPTN /*rasptn*/) {
  if (!kernel::InNonTaskContext()) return E_CTX;
  Tcb* t = kernel::TaskById(tskid);
  if (!t) return E_ID;
  // No task of this configuration defines an exception routine.
  return E_OBJ;
}

BOOL vxsns_loc(void* p_excinf) { return static_cast<kernel::ExceptionFrame*>(p_excinf)->locked; }
BOOL vxsns_ctx(void* p_excinf) { return static_cast<kernel::ExceptionFrame*>(p_excinf)->in_handler; }
BOOL vxsns_dsp(void* p_excinf) { return static_cast<kernel::ExceptionFrame*>(p_excinf)->dispatch_disabled; }
BOOL vxsns_dpn(void* p_excinf) { return static_cast<kernel::ExceptionFrame*>(p_excinf)->dispatch_pending; }

void kernel_timer_handler(void) {
  board::RegWrite32(kernel::kTimer0IntCtlStat, board::RegRead32(kernel::kTimer0IntCtlStat) | 2u);
  ++k.systim;
  for (auto& t : k.tasks) {
    if (t->state == TaskState::kWaiting && t->wait == WaitKind::kDelay &&
        static_cast<int32_t>(k.systim - t->wake_at) >= 0) {
      kernel::MakeReady(t.get());
      vcpu::TheCpu().NoteActivity();
      k.dispatch_pending = true;
    }
  }
}

void kernel_exit(void) {
  kernel::PrintBufferedLog();
  k.config->board.exit();
  kernel::HaltCpu("the board did not reset at kernel exit");
}

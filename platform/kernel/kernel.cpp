// A uITRON kernel on the virtual CPU: each task is a host thread, and only
// the thread of the running task (or, while every task waits, the thread that
// idles) executes. Scheduling is strict fixed priority with preemption;
// interrupt handlers run nested on the interrupted thread and a dispatch they
// cause is delayed until the outermost one returns.
#include "platform/kernel/kernel.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/kernel/kernel_internal.h"

namespace kernel {
namespace {

using vcpu::TheCpu;

// Unwind a task's thread after ext_tsk; caught only by the thread entry.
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
  std::condition_variable cv;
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

  std::mutex mutex;  // guards the hand-over of the CPU
  Tcb* running = nullptr;  // the task whose thread holds the CPU
  Tcb* boot_task = nullptr;  // first task, released by the controller
  Tcb* last_run = nullptr;   // the task that ran last (none while idling)
  bool stopping = false;
  bool paused = false;
  std::condition_variable controller_cv;
  std::vector<std::thread> threads;
  int live_threads = 0;

  int handler_depth = 0;
  bool in_exception = false;
  bool idling = false;
  bool cpu_locked = false;
  bool dispatch_disabled = false;
  bool dispatch_pending = false;
  SYSTIM systim = 0;
  uint64_t next_ready_seq = 1;
};

Kernel k;
thread_local Tcb* tls_self = nullptr;

Tcb* TaskById(ID id) {
  if (id == TSK_SELF) return k.handler_depth == 0 ? tls_self : nullptr;
  if (id < 1 || static_cast<size_t>(id) > k.tasks.size()) return nullptr;
  return k.tasks[id - 1].get();
}

Scb* SemById(ID id) {
  if (id < 1 || static_cast<size_t>(id) > k.semaphores.size()) return nullptr;
  return &k.semaphores[id - 1];
}

bool InNonTaskContext() { return k.handler_depth > 0 || k.in_exception || tls_self == nullptr; }

void MakeReady(Tcb* t) {
  t->state = TaskState::kReady;
  t->wait = WaitKind::kNone;
  t->ready_seq = k.next_ready_seq++;
}

Tcb* HighestReady() {
  Tcb* best = nullptr;
  for (auto& t : k.tasks) {
    if (t->state != TaskState::kReady) continue;
    if (!best || t->priority < best->priority ||
        (t->priority == best->priority && t->ready_seq < best->ready_seq)) {
      best = t.get();
    }
  }
  return best;
}

void ThrowIfStopping() {
  if (k.stopping) throw vcpu::CpuStop{TheCpu().PendingStop()};
}

// Gives the CPU to `next`. Unless the caller's task has ended, waits until the
// CPU comes back to it.
void HandTo(Tcb* next) {
  Tcb* me = tls_self;
  TheCpu().NoteActivity();
  std::unique_lock<std::mutex> lock(k.mutex);
  k.running = next;
  TheCpu().SetIrqMasked(next->irq_masked);
  next->cv.notify_one();
  if (me == nullptr || me->state == TaskState::kDormant) return;
  me->cv.wait(lock, [&] { return k.running == me || k.stopping; });
  ThrowIfStopping();
}

void CountDispatch(Tcb* t) {
  if (t != k.last_run) ++t->dispatches;
  k.last_run = t;
}

// Picks the task to run, idling on this thread while none is ready.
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

void StartThread(Tcb* t);

}  // namespace

void Dispatch() {
  if (k.handler_depth > 0 || k.in_exception || k.dispatch_disabled || k.cpu_locked) {
    k.dispatch_pending = true;
    return;
  }
  k.dispatch_pending = false;
  Tcb* me = tls_self;
  if (me) me->irq_masked = TheCpu().IrqMasked();
  Tcb* next = PickNext();
  if (next != me) HandTo(next);
}

namespace {

void TaskThreadBody(Tcb* t) {
  tls_self = t;
  try {
    for (bool restart = true; restart;) {
      {
        std::unique_lock<std::mutex> lock(k.mutex);
        t->cv.wait(lock, [&] { return k.running == t || k.stopping; });
        ThrowIfStopping();
      }
      try {
        t->def->entry(t->def->exinf);
        ext_tsk();
      } catch (const TaskRestart&) {
        continue;
      } catch (const TaskExit&) {
      }
      restart = false;
    }
  } catch (const vcpu::CpuStop&) {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (!k.stopping) {
      k.stopping = true;
      for (auto& other : k.tasks) other->cv.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(k.mutex);
  --k.live_threads;
  k.controller_cv.notify_all();
}

void StartThread(Tcb* t) {
  std::lock_guard<std::mutex> lock(k.mutex);
  ++k.live_threads;
  k.threads.emplace_back(TaskThreadBody, t);
}

void Activate(Tcb* t) {
  t->priority = t->def->priority;
  t->irq_masked = false;
  MakeReady(t);
  StartThread(t);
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
  cpu.SetIrqEntry(InterruptEntry);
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
  std::lock_guard<std::mutex> lock(k.mutex);
  k.boot_task = first;
  k.paused = true;
}

void Join() {
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> lock(k.mutex);
    k.controller_cv.wait(lock, [&] { return k.live_threads == 0; });
    threads.swap(k.threads);
  }
  for (auto& t : threads) t.join();
  k.tasks.clear();
  k.semaphores.clear();
  k.running = nullptr;
}

bool Running() {
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.live_threads > 0;
}

void PauseForController() {
  std::unique_lock<std::mutex> lock(k.mutex);
  k.paused = true;
  k.controller_cv.notify_all();
  k.controller_cv.wait(lock, [&] { return !k.paused; });
}

bool WaitPaused() {
  std::unique_lock<std::mutex> lock(k.mutex);
  k.controller_cv.wait(lock, [&] { return k.paused || k.live_threads == 0; });
  return k.paused;
}

void Resume() {
  std::lock_guard<std::mutex> lock(k.mutex);
  k.paused = false;
  if (Tcb* first = k.boot_task) {
    k.boot_task = nullptr;
    k.running = first;
    CountDispatch(first);
    TheCpu().SetIrqMasked(first->irq_masked);
    first->cv.notify_one();
  }
  k.controller_cv.notify_all();
}

void RaiseCpuException(EXCNO excno) {
  ExceptionFrame frame{k.cpu_locked, k.handler_depth > 0 || k.in_exception, k.dispatch_disabled,
                       k.handler_depth > 0 || k.in_exception || k.cpu_locked || k.dispatch_disabled};
  for (size_t i = 0; i < k.config->exception_count; ++i) {
    if (k.config->exceptions[i].excno != excno) continue;
    const bool saved = k.in_exception;
    k.in_exception = true;
    k.config->exceptions[i].handler(&frame);
    k.in_exception = saved;
    return;
  }
  HaltCpu("unregistered CPU exception");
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
using kernel::Tcb;
using kernel::TaskState;
using kernel::WaitKind;

static void ServiceStep() { vcpu::TheCpu().Step(vcpu::StepKind::kServiceCall); }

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
  Tcb* me = kernel::tls_self;
  if (kernel::InNonTaskContext()) kernel::HaltCpu("ext_tsk from a non-task context");
  if (me->activations > 0) {
    // A queued activation starts the task again on the same thread.
    --me->activations;
    me->priority = me->def->priority;
    kernel::MakeReady(me);
    me->irq_masked = false;
    Tcb* next = kernel::PickNext();
    if (next != me) kernel::HandTo(next);
    throw kernel::TaskRestart{};
  }
  me->state = TaskState::kDormant;
  kernel::HandTo(kernel::PickNext());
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
  Tcb* me = kernel::tls_self;
  me->state = TaskState::kWaiting;
  me->wait = WaitKind::kDelay;
  me->wake_at = k.systim + dlytim;
  kernel::Dispatch();
  return E_OK;
}

ER get_tim(SYSTIM* p_systim) {
  vcpu::TheCpu().Step(vcpu::StepKind::kServiceCall);
  *p_systim = k.systim;
  return E_OK;
}

ER wai_sem(ID semid) {
  ServiceStep();
  kernel::Scb* s = kernel::SemById(semid);
  if (!s) return E_ID;
  if (kernel::InNonTaskContext() || k.cpu_locked || k.dispatch_disabled) return E_CTX;
  if (s->count > 0) {
    --s->count;
    return E_OK;
  }
  Tcb* me = kernel::tls_self;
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
  return E_OK;
}

static ER SignalSemaphore(ID semid) {
  kernel::Scb* s = kernel::SemById(semid);
  if (!s) return E_ID;
  if (!s->waiters.empty()) {
    Tcb* t = s->waiters.front();
    s->waiters.pop_front();
    kernel::MakeReady(t);
    vcpu::TheCpu().NoteActivity();
    kernel::Dispatch();
    return E_OK;
  }
  if (s->count >= s->def->max) return E_QOVR;
  ++s->count;
  return E_OK;
}

ER sig_sem(ID semid) {
  ServiceStep();
  if (kernel::InNonTaskContext()) return E_CTX;
  return SignalSemaphore(semid);
}

ER isig_sem(ID semid) {
  ServiceStep();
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
BOOL sns_dpn(void) {
  return (kernel::InNonTaskContext() || k.cpu_locked || k.dispatch_disabled) ? TRUE : FALSE;
}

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
BOOL vxsns_dsp(void* p_excinf) {
  return static_cast<kernel::ExceptionFrame*>(p_excinf)->dispatch_disabled;
}
BOOL vxsns_dpn(void* p_excinf) {
  return static_cast<kernel::ExceptionFrame*>(p_excinf)->dispatch_pending;
}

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

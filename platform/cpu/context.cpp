#include "platform/cpu/context.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

// GCC names AddressSanitizer with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define VCPU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VCPU_ASAN 1
#endif
#endif
#if defined(VCPU_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if !defined(__x86_64__)
#error "the context switch is written for x86-64"
#endif

// Saves the callee-saved registers and the floating-point control words of
// the running context on its stack, stores its stack pointer in *save_sp,
// and continues the context whose stack pointer is new_sp.
extern "C" void vcpu_swap_stacks(void** save_sp, void* new_sp);
asm(R"(
  .text
  .globl vcpu_swap_stacks
  .hidden vcpu_swap_stacks
  .type vcpu_swap_stacks, @function
vcpu_swap_stacks:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size vcpu_swap_stacks, .-vcpu_swap_stacks
)");

namespace vcpu {
namespace {

// Host code needs far more stack than the firmware's own tasks do; the
// sanitizer's redzones more still. Pages are only used once touched.
#if defined(VCPU_ASAN)
constexpr size_t kStackSize = 8u << 20;
#else
constexpr size_t kStackSize = 2u << 20;
#endif

Context* g_from = nullptr;  // the context a switch leaves
Context* g_to = nullptr;    // the context it enters

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

Context::Context(void (*entry)(void*), void* arg) : entry_(entry), arg_(arg), stack_size_(kStackSize) {
  const size_t guard = PageSize();
  void* map =
      mmap(nullptr, guard + stack_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  stack_ = static_cast<unsigned char*>(map);
  mprotect(stack_, guard, PROT_NONE);  // an overflow faults instead of corrupting memory
  bottom_ = stack_ + guard;
  size_ = stack_size_;
  Restart();
}

Context::~Context() {
  if (!stack_) return;
  const size_t guard = PageSize();
#if defined(VCPU_ASAN)
  __asan_unpoison_memory_region(stack_ + guard, stack_size_);
#endif
  munmap(stack_, guard + stack_size_);
}

void Context::Restart() {
  started_ = false;
  finished_ = false;
  fake_stack_ = nullptr;
#if defined(VCPU_ASAN)
  // Frames left by the last run must not leave their redzones behind.
  __asan_unpoison_memory_region(stack_ + PageSize(), stack_size_);
#endif
  uint32_t control[2] = {};
  asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(control[0]), "=m"(control[1]));
  uint64_t* p =
      reinterpret_cast<uint64_t*>(reinterpret_cast<uintptr_t>(stack_ + PageSize() + stack_size_) & ~uintptr_t{15});
  *--p = 0;  // Start's return address: there is none
  *--p = reinterpret_cast<uint64_t>(&Context::Start);
  for (int reg = 0; reg < 6; ++reg) *--p = 0;  // rbp rbx r12 r13 r14 r15
  *--p = uint64_t{control[0]} | uint64_t{control[1] & 0xFFFF} << 32;
  sp_ = p;
}

// In the context just entered: tells the sanitizer the switch is complete and
// learns the bounds of a host thread's stack that was left.
void Context::Entered(void* fake_stack) {
#if defined(VCPU_ASAN)
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
  if (!g_from->stack_) {
    g_from->bottom_ = bottom;
    g_from->size_ = size;
  }
#else
  (void)fake_stack;
#endif
}

void Context::Switch(Context& from, Context& to, bool finished) {
  g_from = &from;
  g_to = &to;
#if defined(VCPU_ASAN)
  __sanitizer_start_switch_fiber(finished ? nullptr : &from.fake_stack_, to.bottom_, to.size_);
#endif
  from.finished_ = finished;
  to.started_ = true;
  vcpu_swap_stacks(&from.sp_, to.sp_);
  Entered(from.fake_stack_);
}

void Context::Start() {
  Context& self = *g_to;
  Entered(nullptr);
  self.entry_(self.arg_);
  std::abort();  // an entry ends by switching away for good
}

}  // namespace vcpu

// Execution contexts of the virtual CPU: each firmware context (a task) has
// its own stack and registers and runs on the host thread that drives the
// CPU. A switch saves the callee-saved registers and swaps the stack pointer,
// as the kernel's dispatcher does on the printer: it costs a function call,
// not a hand-off between host threads.
#pragma once

#include <cstddef>

namespace vcpu {

class Context {
 public:
  // The context of the calling host thread: it can be switched away from
  // and back to, never started.
  Context() = default;
  // A context that runs entry(arg) on a stack of its own when first switched
  // to. entry must never return: it ends by switching away with `finished`.
  Context(void (*entry)(void*), void* arg);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes the context start entry(arg) again at the next switch to it; it
  // must not be running.
  void Restart();
  // Has frames to run or unwind: switched to since it was made or
  // restarted, and not left for good.
  bool Live() const { return started_ && !finished_; }

  // Leaves `from` (the running context) for `to`; returns when another
  // context switches back to `from`. A finished `from` is never switched
  // back to.
  static void Switch(Context& from, Context& to, bool finished = false);

 private:
  static void Start();
  static void Entered(void* fake_stack);

  void (*entry_)(void*) = nullptr;
  void* arg_ = nullptr;
  unsigned char* stack_ = nullptr;  // lowest address of the mapping, a guard page first
  size_t stack_size_ = 0;           // without the guard page
  void* sp_ = nullptr;              // saved stack pointer while switched away
  bool started_ = false;
  bool finished_ = false;
  // The sanitizer's view of the stack (its bounds and fake stack).
  const void* bottom_ = nullptr;
  size_t size_ = 0;
  void* fake_stack_ = nullptr;
};

}  // namespace vcpu

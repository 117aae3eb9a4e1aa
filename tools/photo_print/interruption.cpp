#include "tools/photo_print/interruption.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace photoprint {
namespace {

std::atomic<int> g_signal{0};

}  // namespace

void CatchInterruptions() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      int none = 0;
      // A second signal while the first is being handled ends the program
      // at once, whatever it waits on.
      if (!g_signal.compare_exchange_strong(none, signal)) std::_Exit(128 + signal);
    }
  }).detach();
}

int Interruption() { return g_signal.load(); }

}  // namespace photoprint

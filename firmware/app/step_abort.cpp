// The abort checks of every step machine's transition. The step-machine
// frame sits below the sequences and the application; what the checks read
// (the slitters, the condition monitor, the main loop's quit request) lives
// up here.
#include "firmware/app/tasks.h"
#include "firmware/base/model.h"
#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slitter_sequences.h"

int32_t SeqCheckAbort(uint32_t mask) {
  if constexpr (kHasSlitter) {
    if (mask & kSeqAbortSlitter) {
      const int32_t slitters = CheckSlitters();
      if (slitters < 0) return -1;
      if (slitters == 1) mask &= ~kSeqAbortHostPump;  // no host request while the blades move
    }
  }
  if (mask & kSeqAbortHostPump) g_cCondMonitor.PumpHostChannel();
  if (mask & kSeqAbortFrontLock) {
    if (g_cCondMonitor.SampleLockSwitches() != kLocksBothClosed) {
      g_cErrorStatus.Raise(kErrorFrontLockInSequence, 0, 0);
      g_cCondMonitor.MarkCoverOpenedInSequence();
      return -1;
    }
    const int32_t fpga = g_cCondMonitor.CheckFpgaStatus();
    if (fpga != 0) return fpga;
  }
  if (mask & kSeqAbortFpga) {
    const int32_t fpga = g_cCondMonitor.CheckFpgaStatus();
    if (fpga != 0) return fpga;
  }
  if (mask & kSeqAbortPaperEnd) {
    const int32_t paper = g_cCondMonitor.CheckPaperEnd();
    if (paper != 0) return paper;
  }
  return g_ulQuitMainLoop != 0 ? -1 : 0;
}

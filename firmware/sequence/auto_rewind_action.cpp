// The action body of the standby rewind, apart from its moves: the spying
// tests stand in for the action bodies, not for the moves a print calls.
#include "firmware/core/event_mng.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/sequence_actions.h"
#include "firmware/sequence/standby_rewind.h"

int32_t ActionAutoRewind() {
  const int32_t result = SeqStandbyRewind(kSeqAbortDefault);
  StopAllActuators();
  if (result != 0) {
    ResetStandbyRewind();
    StopAllAndHome();
  } else {
    g_sStandbyRewindTimer.ulState = kStandbyRewound;
    power_save_mode::Enter();
  }
  CEventMng::ClearAction(kActionAutoRewind);
  return result != 0 ? -1 : 0;
}

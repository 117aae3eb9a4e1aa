#include "firmware/core/static_init.h"

#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_states.h"
#include "firmware/core/state_led.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/host/print_size_table.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/panel/key_mng.h"
#include "firmware/panel/lcd.h"
#include "platform/kernel/crt.h"

void RunStaticInitialisation() {
  FwConstruct(g_FpgaReg);
  FwConstruct(g_cMsTimeBase);
  FwConstruct(g_cUsTimeBase);
  FwConstruct(g_cLcd);
  FwConstruct(g_cErrorStatus);
  FwConstruct(g_cCondMonitor);
  FwConstruct(g_cKeyMng);

  FwConstruct(g_cErrorLog);

  // The states take their serials in this order; the first clears the
  // pending actions.
  FwConstruct(g_cEventMngReadyB);
  FwConstruct(g_cEventMngReadyA);
  FwConstruct(g_cEventMngPreReady);
  FwConstruct(g_cEventMngNoPaper);
  FwConstruct(g_cEventMngNoRibbon);
  FwConstruct(g_cEventMngMediaIncorr);
  FwConstruct(g_cEventMngJam);
  FwConstruct(g_cEventMngCoverOpen);
  FwConstruct(g_cEventMngCoverCloseErr);
  FwConstruct(g_cEventMngHError);
  FwConstruct(g_cEventMngMError);
  FwConstruct(g_cEventMngPapRemove);
#if !MODEL_5310
  FwConstruct(g_cEventMngTrimTrayFull);
#endif
  g_pCurrentState = &g_cEventMngPreReady;

  FwConstruct(g_cStateLed);

  FwConstruct(g_cPrintSizeTable);

  FwConstruct(g_cPreheat);
}

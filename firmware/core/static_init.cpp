#include "firmware/core/static_init.h"

#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/core/state_led.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/dma.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/mechanism/ramp_table.h"
#include "firmware/panel/key_mng.h"
#include "firmware/panel/lcd.h"
#include "platform/kernel/crt.h"

void RunStaticInitialisation() {
  FwConstruct(g_FpgaReg);
  FwConstruct(g_cMsTimeBase);
  FwConstruct(g_cUsTimeBase);
  FwConstruct(g_cLcd);

  // Positions 8-11: the DMA channels.
  FwConstruct(g_cDma);
  FwConstruct(g_cDma0);
  FwConstruct(g_cDma1);
  FwConstruct(g_cDma2);

  FwConstruct(g_cErrorStatus);
  FwConstruct(g_cCondMonitor);
  FwConstruct(g_cKeyMng);
  FwConstruct(g_cStateLed);

  // Positions 403-502: the ramp tables (their settings between them).
  ConstructRampTables();
}

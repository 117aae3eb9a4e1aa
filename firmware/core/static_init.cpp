#include "firmware/core/static_init.h"

#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/core/model.h"
#include "firmware/core/state_led.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/dma.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/stepper.h"
#include "firmware/host/line_print.h"
#include "firmware/host/print_job_ctrl.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/ramp_table.h"
#include "firmware/panel/key_mng.h"
#include "firmware/panel/lcd.h"
#include "platform/kernel/crt.h"

void RunStaticInitialisation() {
  FwConstruct(g_FpgaReg);
  FwConstruct(g_cMsTimeBase);
  FwConstruct(g_cUsTimeBase);

  // Position 5: the head FPGA block.
  FwConstruct(g_cHeadFpga);

  FwConstruct(g_cLcd);

  // Positions 8-11: the DMA channels.
  FwConstruct(g_cDma);
  FwConstruct(g_cDma0);
  FwConstruct(g_cDma1);
  FwConstruct(g_cDma2);

  FwConstruct(g_cErrorStatus);
  FwConstruct(g_cCondMonitor);
  FwConstruct(g_cKeyMng);

  // Positions 114-127: the binary sensors, after their ports.
  ConstructBinarySensors();

  // Positions 192-205: the seven motors (four on the model 5310).
  ConstructMotors();

  // Positions 215-216: the steppers.
  FwConstruct(g_StpFeed, "Stepping Motor  ", 0x64000060u, 0u, 1u);
#if !MODEL_5310
  FwConstruct(g_StpSlitter, "StepMotorSlitter", 0x6400006Au, 1u, 1u);
#endif

  // Position 301: the feed position on the paper-feed stepper.
  FwConstruct(g_FeedPosition, &g_StpFeed);

  FwConstruct(g_cStateLed);

  // Positions 323 and 325: the line printer and the print job controller.
  FwConstruct(g_cLinePrint);
  FwConstruct(g_cPrintJobCtrl);

  // Positions 403-502: the ramp tables (their settings between them).
  ConstructRampTables();
}

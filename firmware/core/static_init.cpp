#include "firmware/core/static_init.h"

#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_states.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/state_led.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/led.h"
#include "firmware/driver/io_port.h"
#include "firmware/host/print_size_table.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/panel/key_mng.h"
#include "firmware/panel/lcd.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kFpgaOutputs = 0x6400006E;
constexpr uint32_t kGpio67OutData = 0x01E2608C;
constexpr uint32_t kLedInitialOn = 1;
constexpr uint32_t kLedLitWhenLow = 0;
constexpr uint32_t kNotInverted = 0;

}  // namespace

void RunStaticInitialisation() {
  FwConstruct(g_FpgaReg);
  FwConstruct(g_cMsTimeBase);
  FwConstruct(g_cUsTimeBase);
  FwConstruct(g_cLcd);
  FwConstruct(g_cErrorStatus);
  FwConstruct(g_cCondMonitor);

  // ---- fan and LED outputs (positions 32-36, 72, 74) ----
  FwConstruct(g_OutFan0, kFpgaOutputs, 1u << 0);
  FwConstruct(g_OutFan1, kFpgaOutputs, 1u << 1);
  FwConstruct(g_OutFan2, kFpgaOutputs, 1u << 2);
  FwConstruct(g_OutFan3, kFpgaOutputs, 1u << 3);
  FwConstruct(g_OutRibbonCrutch, kFpgaOutputs, 1u << 4);
  FwConstruct(g_OutPowerLed, kGpio67OutData, 1u << 6);
  FwConstruct(g_OutErrorLed, kGpio67OutData, 1u << 8);

  FwConstruct(g_cKeyMng);

  // ---- panel LEDs (105-106) ----
  FwConstruct(g_PowerLed, "Power LED       ", &g_OutPowerLed, kLedInitialOn, kLedLitWhenLow);
  FwConstruct(g_ErrorLed, "Error LED       ", &g_OutErrorLed, kLedInitialOn, kLedLitWhenLow);

  // ---- error log (111) ----
  FwConstruct(g_cErrorLog);

  // ---- colour LED timing and duties (176-187) ----
  ConstructSettings(28, 33);
  FwConstruct(g_ColorLedR, "Red             ", 1, SettingByNumber(kSettingCycleR), SettingByNumber(kSettingOnTimeR));
  FwConstruct(g_ColorLedG, "Green           ", 2, SettingByNumber(kSettingCycleG), SettingByNumber(kSettingOnTimeG));
  FwConstruct(g_ColorLedB, "Blue            ", 3, SettingByNumber(kSettingCycleB), SettingByNumber(kSettingOnTimeB));
  ConstructSettings(34, 36);

  // ---- fans and the ribbon-drive output (210-214) ----
  FwConstruct(g_HeadFan1, &g_OutFan0, kNotInverted);
  FwConstruct(g_HeadFan2, &g_OutFan1, kNotInverted);
  FwConstruct(g_IntakeFan, &g_OutFan2, kNotInverted);
  FwConstruct(g_StepperFan, &g_OutFan3, kNotInverted);
  FwConstruct(g_RibbonCrutch, &g_OutRibbonCrutch, kNotInverted);

  // ---- counters and ribbon settings (231-298) ----
  ConstructCounters(1, 17);
  ConstructSettings(40, 70);

  // ---- states (302-314): serials in this order; the first clears the
  // pending actions ----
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

  // ---- print path (318) ----
  FwConstruct(g_cPrintSizeTable);

  // ---- print and preheat settings (351-402) ----
  ConstructSettings(72, 89);
  FwConstruct(g_cPreheat);

  // ---- event counters (702-716) ----
  ConstructCounters(21, 22);
}

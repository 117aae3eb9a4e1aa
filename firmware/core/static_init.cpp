#include "firmware/core/static_init.h"

#include "firmware/core/cond_monitor.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/state_led.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/fpga_reg.h"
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

  // ---- EEPROM store and the first settings (positions 107-113) ----
  // Every slot below writes its default while it is built when the EEPROM
  // header asks for it, so the store comes first.
  FwConstruct(g_cByteImage);
  FwConstruct(g_cEepromDevice);
  FwConstruct(g_cEepromMng);
  ConstructSettings(1, 1);
  // (the error log)
  ConstructSettings(2, 3);

  // ---- A/D thresholds, head resistance, cutter (129-164) ----
  ConstructSettings(4, 27);

  // ---- colour LED timing and duties (176-187) ----
  ConstructSettings(28, 33);
  // (the colour LEDs)
  ConstructSettings(34, 36);

  // ---- slitter offsets and slit pinch (219-226) ----
  ConstructSettings(37, 38);
  // (the slitters and the slit pinch)
  ConstructSettings(39, 39);

  // ---- counters and ribbon settings (231-298) ----
  ConstructCounters(1, 17);
  ConstructSettings(40, 70);

  FwConstruct(g_cStateLed);

  // ---- tone curve number (316-317) ----
  ConstructSettings(71, 71);

  // ---- serial numbers, print and preheat settings (351-402) ----
  ConstructEepParams(EEepParamGroup::kSerialNumbers);
  ConstructSettings(72, 89);
  // (the preheat)
  ConstructSettings(90, 98);
  // (the temperature-rise watch)
  ConstructSettings(99, 104);

  // ---- feed ramps (403-502): each group's settings follow its tables ----
  ConstructSettings(105, 108);  // "PaperFeedBack   "
  ConstructSettings(109, 112);  // "Chad Cut Posi   "
  ConstructSettings(113, 116);  // "Page Cut Posi   "
  ConstructSettings(117, 120);  // "Next Print Posi "
  ConstructSettings(121, 124);  // "PaperFeedBackPan"
  ConstructSettings(125, 128);  // "PageCutPosi Pan"
  ConstructSettings(129, 132);  // "NextPrintPosiPan"
  ConstructSettings(133, 135);  // "Slitting Main   "
  ConstructSettings(136, 138);  // "Slitting Slitter"
  ConstructSettings(139, 141);  // "PaperGuideSlittr"
  ConstructSettings(142, 146);  // "Eject Slitter   "
  ConstructSettings(147, 155);  // "Knock Main      "
  ConstructSettings(156, 158);  // "ExtraFeedMain   "
  ConstructSettings(159, 173);  // "ExtraFeedSlitter"

  // ---- (504-506) ----
  ConstructSettings(174, 175);

  // ---- (508-531) ----
  ConstructSettings(176, 198);
  ConstructEepParams(EEepParamGroup::kRibbonTagUid);

  // ---- (535-700) ----
  ConstructSettings(199, 240);
  ConstructCounters(18, 18);
  ConstructSettings(241, 242);
  ConstructEepParams(EEepParamGroup::kHostRecords);
  ConstructCounters(19, 20);
  ConstructSettings(243, 244);

  // ---- (702-716) ----
  ConstructCounters(21, 22);
  ConstructSettings(245, 245);
  // (model 5310: the 7000-print ribbon mode on setting 245)
  ConstructSettings(246, 251);
}

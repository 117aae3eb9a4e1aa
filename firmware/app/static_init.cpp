/*
 * Constructs the firmware's global objects one by one in a fixed order. It goes from the board and
 * the FPGA through ports, settings, sensors and motors to the mechanisms, the states and the print
 * path, because later objects are handed pointers to earlier ones. Settings and counters are built
 * in numbered ranges, placed between the objects that need them. Parts that depend on the model
 * are chosen at compile time. On the way it also sets the pointers to the current state, print
 * data manager and line print object.
 */
#include "firmware/app/static_init.h"

#include "firmware/app/early_board_init.h"
#include "firmware/base/model.h"
#include "firmware/core/cond_monitor.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_states.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_data_mng.h"
#include "firmware/core/print_log.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/state_led.h"
#include "firmware/core/tone_curve.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/color_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/dma.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/led.h"
#include "firmware/driver/msp_link.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/hostif/image_proc_param.h"
#include "firmware/hostif/page_buffer_mng.h"
#include "firmware/hostif/print_data_combo.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/jam_check.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/model5310/barcode_sensor.h"
#include "firmware/model5310/ribbon_7000_mode.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slit_waste.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_devices.h"
#include "firmware/print/line_print.h"
#include "firmware/print/print_job_ctrl.h"
#include "platform/kernel/crt.h"

namespace {

// Port registers.
constexpr uint32_t kFpgaStatus = 0x64000004;
constexpr uint32_t kFpgaSensors = 0x64000008;
constexpr uint32_t kFpgaOutputs = 0x6400006E;
// The GPIO registers repeat every 0x28 bytes for each pair of banks, and a pair's input register
// lies 0x0C above its output register: 0x14 and 0x20 for banks 0 and 1, 0x3C and 0x48 for banks 2
// and 3.
constexpr uint32_t kGpioOut01 = 0x01E26014;
constexpr uint32_t kGpioIn01 = 0x01E26020;
constexpr uint32_t kGpioOut23 = 0x01E2603C;
constexpr uint32_t kGpioIn23 = 0x01E26048;
constexpr uint32_t kGpioOut45 = 0x01E26064;
constexpr uint32_t kGpioOut67 = 0x01E2608C;
constexpr uint32_t kGpioIn67 = 0x01E26098;
constexpr uint32_t kGpioOut8 = 0x01E260B4;
constexpr uint32_t kGpioIn8 = 0x01E260C0;

// Valid for n from 0 to 31. The unsigned 1 matters for the top bit, which is used below: Bit(31)
// is 0x80000000.
constexpr uint32_t Bit(uint32_t n) { return 1u << n; }
constexpr uint32_t kLedInitialOn = 1;
constexpr uint32_t kLedLitWhenLow = 0;
constexpr uint32_t kNotInverted = 0;

}  // namespace

// Has to run once only. The state serials would carry on from where the first run stopped, so a
// second run would give the states numbers that no longer match their places in the table.
void RunStaticInitialisation() {
  // Its constructor loads the FPGA, so it has to precede every object that works with the
  // registers at 0x64000000 and above.
  FwConstruct(g_cEarlyBoardInit);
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

  // Port tables, then the ports, each taking its register's table entry.
  FwConstruct(g_OutPortTableWord);
  FwConstruct(g_OutPortTableLong);
  FwConstruct(g_InPortTableWord);
  FwConstruct(g_InPortTableLong);
  // A port is given by its register and a mask with one bit. Ports on the same register differ in
  // the mask alone: Bit(2) is 0x4 for the right cutter input and Bit(3) is 0x8 for the left one.
  FwConstruct(g_InHeadType, kFpgaStatus, Bit(1));
  FwConstruct(g_InHeadProllL, kFpgaSensors, Bit(0));
  FwConstruct(g_InHeadProllR, kFpgaSensors, Bit(1));
  FwConstruct(g_InCutterR, kFpgaSensors, Bit(2));
  FwConstruct(g_InCutterL, kFpgaSensors, Bit(3));
  FwConstruct(g_InRibEncSrc, kFpgaSensors, Bit(4));
  FwConstruct(g_InProllEnc, kFpgaSensors, Bit(5));
  // This function is not a template, so the compiler still checks the branch it discards. The
  // names used inside must be declared in every build, even where the objects themselves are not
  // defined.
  if constexpr (kHasSlitter) {
    FwConstruct(g_InLeftSlitEnc, kFpgaSensors, Bit(6));
    FwConstruct(g_InRightSlitEnc, kFpgaSensors, Bit(7));
    FwConstruct(g_InLeftSlitPosi, kFpgaSensors, Bit(8));
    FwConstruct(g_InRightSlitPosi, kFpgaSensors, Bit(9));
    FwConstruct(g_InSlitPinchUp, kFpgaSensors, Bit(10));
    FwConstruct(g_InSlitPinchDown, kFpgaSensors, Bit(11));
    FwConstruct(g_InStartupOption, kFpgaSensors, Bit(15));
  }
  FwConstruct(g_OutFan0, kFpgaOutputs, Bit(0));
  FwConstruct(g_OutFan1, kFpgaOutputs, Bit(1));
  FwConstruct(g_OutFan2, kFpgaOutputs, Bit(2));
  FwConstruct(g_OutFan3, kFpgaOutputs, Bit(3));
  FwConstruct(g_OutRibbonCrutch, kFpgaOutputs, Bit(4));
  // For the lower bank of a pair the bit is the pin number itself, so pin 5 of bank 0 is Bit(5).
  FwConstruct(g_OutMotorEnable, kGpioOut01, Bit(0));
  FwConstruct(g_InGp0_2, kGpioIn01, Bit(2));
  FwConstruct(g_InGp0_3, kGpioIn01, Bit(3));
  FwConstruct(g_InGp0_4, kGpioIn01, Bit(4));
  FwConstruct(g_OutGp0_5, kGpioOut01, Bit(5));
  FwConstruct(g_OutGp0_6, kGpioOut01, Bit(6));
  FwConstruct(g_OutGp0_7, kGpioOut01, Bit(7));
  FwConstruct(g_InGp0_8, kGpioIn01, Bit(8));
  FwConstruct(g_OutGp0_9, kGpioOut01, Bit(9));
  FwConstruct(g_OutGp0_10, kGpioOut01, Bit(10));
  FwConstruct(g_OutGp0_11, kGpioOut01, Bit(11));
  FwConstruct(g_OutGp0_12, kGpioOut01, Bit(12));
  FwConstruct(g_OutGp0_13, kGpioOut01, Bit(13));
  FwConstruct(g_InGp0_14, kGpioIn01, Bit(14));
  FwConstruct(g_InGp0_15, kGpioIn01, Bit(15));
  // The upper bank of a pair takes bits 16 to 31, so the bit is the pin number plus 16: pin 6 of
  // bank 1 is bit 22 and pin 14 is bit 30.
  FwConstruct(g_OutGp1_6, kGpioOut01, Bit(22));
  FwConstruct(g_OutGp1_7, kGpioOut01, Bit(23));
  FwConstruct(g_OutGp1_9, kGpioOut01, Bit(25));
  FwConstruct(g_OutGp1_10, kGpioOut01, Bit(26));
  FwConstruct(g_OutGp1_11, kGpioOut01, Bit(27));
  FwConstruct(g_OutGp1_12, kGpioOut01, Bit(28));
  FwConstruct(g_OutGp1_13, kGpioOut01, Bit(29));
  FwConstruct(g_OutGp1_14, kGpioOut01, Bit(30));
  FwConstruct(g_InFrontLockL, kGpioIn01, Bit(31));
  FwConstruct(g_OutGp2_6, kGpioOut23, Bit(6));
  FwConstruct(g_InFrontLockR, kGpioIn23, Bit(7));
  FwConstruct(g_OutGp2_12, kGpioOut23, Bit(12));
  FwConstruct(g_OutEepSelectMainPcb, kGpioOut45, Bit(5));
  FwConstruct(g_OutEepSelectEeprom, kGpioOut45, Bit(6));
  FwConstruct(g_OutPhotoSensorLed, kGpioOut67, Bit(0));
  FwConstruct(g_OutGp6_1, kGpioOut67, Bit(1));
  FwConstruct(g_InGp6_2, kGpioIn67, Bit(2));
  FwConstruct(g_OutGp6_3, kGpioOut67, Bit(3));
  FwConstruct(g_InGp6_4, kGpioIn67, Bit(4));
  FwConstruct(g_OutBoardReset, kGpioOut67, Bit(5));
  FwConstruct(g_OutPowerLed, kGpioOut67, Bit(6));
  FwConstruct(g_OutGp6_7, kGpioOut67, Bit(7));
  FwConstruct(g_OutErrorLed, kGpioOut67, Bit(8));
  FwConstruct(g_OutGp6_9, kGpioOut67, Bit(9));
  FwConstruct(g_OutGp6_10, kGpioOut67, Bit(10));
  FwConstruct(g_OutGp6_11, kGpioOut67, Bit(11));
  FwConstruct(g_OutGp6_12, kGpioOut67, Bit(12));
  // The four switches take the top four bits of the register in order, switch 0 at bit 28 and
  // switch 3 at bit 31.
  FwConstruct(g_InSwitch0, kGpioIn67, Bit(28));
  FwConstruct(g_InSwitch1, kGpioIn67, Bit(29));
  FwConstruct(g_InSwitch2, kGpioIn67, Bit(30));
  FwConstruct(g_InSwitch3, kGpioIn67, Bit(31));
  FwConstruct(g_OutGp8_1, kGpioOut8, Bit(1));
  FwConstruct(g_InGp8_2, kGpioIn8, Bit(2));
  FwConstruct(g_OutGp8_7, kGpioOut8, Bit(7));
  FwConstruct(g_InGp8_10, kGpioIn8, Bit(10));
  FwConstruct(g_OutHeadVoltage, kGpioOut8, Bit(11));
  FwConstruct(g_OutGp8_12, kGpioOut8, Bit(12));
  FwConstruct(g_InGp8_13, kGpioIn8, Bit(13));
  FwConstruct(g_OutGp8_14, kGpioOut8, Bit(14));
  FwConstruct(g_InGp8_15, kGpioIn8, Bit(15));

  // ---- the key states, then the key manager (92-104) ----
  FwConstruct(g_cKeyStateRelease1);
  FwConstruct(g_cKeyStateRelease2);
  FwConstruct(g_cKeyStateInc1);
  FwConstruct(g_cKeyStateInc2);
  FwConstruct(g_cKeyStateInc3);
  FwConstruct(g_cKeyStateDec1);
  FwConstruct(g_cKeyStateDec2);
  FwConstruct(g_cKeyStateDec3);
  FwConstruct(g_cKeyStateEnter);
  FwConstruct(g_cKeyStateMenu);
  FwConstruct(g_cKeyStateFeed);
  FwConstruct(g_cKeyStateClear);
  FwConstruct(g_cKeyMng);

  // ---- panel LEDs (105-106) ----
  FwConstruct(g_PowerLed, "Power LED       ", &g_OutPowerLed, kLedInitialOn, kLedLitWhenLow);
  FwConstruct(g_ErrorLed, "Error LED       ", &g_OutErrorLed, kLedInitialOn, kLedLitWhenLow);

  // ---- EEPROM store, the first settings and the error log (107-113) ----
  // Every slot below writes its default while it is built when the EEPROM
  // header asks for it, so the store comes first.
  FwConstruct(g_cByteImage);
  FwConstruct(g_cEepromDevice);
  FwConstruct(g_cEepromMng);
  // Both bounds belong to the range, so giving the same number twice builds that one setting. The
  // error log count has to exist before the log itself is constructed.
  ConstructSettings(kSettingErrorLogCount, kSettingErrorLogCount);
  FwConstruct(g_cErrorLog);
  ConstructSettings(kSettingStepsPerLineInt, kSettingStepsPerLineDec);

  // ---- binary sensors (114-127), after their ports ----
  ConstructBinarySensors();
  // The sensors of the slitter are built in a call of their own, because their ports exist only
  // where there is a slitter.
  if constexpr (kHasSlitter) ConstructSlitterSensors();

  // ---- co-processor link (128) ----
  FwConstruct(g_MspLink);

  // ---- A/D thresholds, head resistance, cutter (129-164) ----
  ConstructSettings(kSettingReserve1, kSettingCutBrakeWait5Ms);

  // ---- A/D sensors (165-175), after their thresholds ----
  ConstructAdSensors();
  if constexpr (kHasSlitter) ConstructSlitterAdSensors();
  if constexpr (kHasBarcodeReader) ConstructBarcodeSensor();

  // ---- colour LED timing and duties (176-187) ----
  ConstructSettings(kSettingCycleR, kSettingOnTimeB);
  FwConstruct(g_ColorLedR, "Red             ", 1, SettingByNumber(kSettingCycleR), SettingByNumber(kSettingOnTimeR));
  FwConstruct(g_ColorLedG, "Green           ", 2, SettingByNumber(kSettingCycleG), SettingByNumber(kSettingOnTimeG));
  FwConstruct(g_ColorLedB, "Blue            ", 3, SettingByNumber(kSettingCycleB), SettingByNumber(kSettingOnTimeB));
  ConstructSettings(kSettingLedDutyR, kSettingLedDutyB);

  // ---- colour sensors and the colour-code reader (188-191) ----
  FwConstruct(g_ColorSensorR, &g_ColorLedR);
  FwConstruct(g_ColorSensorG, &g_ColorLedG);
  FwConstruct(g_ColorSensorB, &g_ColorLedB);
  FwConstruct(g_cColorCodeReader);

  // ---- motors (192-205): seven, four on the model 5310 ----
  ConstructMotors();
  if constexpr (kHasSlitter) ConstructSlitterMotors();

  // ---- encoder counters (206-209): four, two on the model 5310 ----
  ConstructEncoderCounters();
  if constexpr (kHasSlitter) ConstructSlitterEncoderCounters();

  // ---- fans and the ribbon-drive output (210-214) ----
  FwConstruct(g_HeadFan1, &g_OutFan0, kNotInverted);
  FwConstruct(g_HeadFan2, &g_OutFan1, kNotInverted);
  FwConstruct(g_IntakeFan, &g_OutFan2, kNotInverted);
  FwConstruct(g_StepperFan, &g_OutFan3, kNotInverted);
  FwConstruct(g_RibbonCrutch, &g_OutRibbonCrutch, kNotInverted);

  // ---- steppers (215-216) ----
  FwConstruct(g_StpFeed, "Stepping Motor  ", 0x64000060u, 0u, 1u);
  if constexpr (kHasSlitter) {
    FwConstruct(g_StpSlitter, "StepMotorSlitter", 0x6400006Au, 1u, 1u);
  }

  // ---- cutter and head/pinch mechanism (217-218) ----
  FwConstruct(g_cCutter);
  FwConstruct(g_cHProll);

  // ---- slitter offsets, slitters and slit pinch (219-226) ----
  ConstructSettings(kSettingLeftSlitOffset, kSettingRightSlitOffset);
  if constexpr (kHasSlitter) {
    // Needs its motor, position sensor, encoder counter and offset setting, all built above. The
    // last three values step by 0x20, and those of the right slitter lie 0x100 higher: 0x2120 here
    // becomes 0x2220 there.
    FwConstruct(g_cSlitterL, &g_ChopSlitterL, &g_SensorLeftSlitPosi, &g_LSlitEnc,
                SettingByNumber(kSettingLeftSlitOffset), 0x2100u, 0x2120u, 0x2140u);
    FwConstruct(g_cSlitterR, &g_ChopSlitterR, &g_SensorRightSlitPosi, &g_RSlitEnc,
                SettingByNumber(kSettingRightSlitOffset), 0x2200u, 0x2220u, 0x2240u);
    FwConstruct(g_cSlitPinch);
  }
  ConstructSettings(kSettingSweepDuty, kSettingSweepDuty);

  // ---- roll models and the ribbon drive (227-230) ----
  ConstructRollModels();
  FwConstruct(g_cRibbonDrive);

  // ---- counters and ribbon settings (231-298) ----
  ConstructCounters(kCounterTotal, kCounterSlitPinch);
  ConstructSettings(kSettingTop, kSettingRearDummyL);

  // ---- ribbon jam and lock checks on the supply encoder, feed position on
  // the paper-feed stepper (299-301) ----
  FwConstruct(g_cJamCheckRibbon, &g_RibEncSrc);
  FwConstruct(g_cLockCheckRibbon, &g_RibEncSrc);
  FwConstruct(g_FeedPosition, &g_StpFeed);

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
  // Kept last so that the other twelve states have the same serials with and without the tray. It
  // takes serial 12, the last slot in the state table.
  if constexpr (kHasSlitter) {
    FwConstruct(g_cEventMngTrimTrayFull);
  }
  // Start-up begins in pre-ready, which allows the initialising actions. It is not recorded as
  // entered here, so its first Run still does the entry work.
  g_pCurrentState = &g_cEventMngPreReady;

  FwConstruct(g_cStateLed);

  // ---- tone curve number (316-317) ----
  ConstructSettings(kSettingToneCurveNo, kSettingToneCurveNo);

  // ---- print path (318-325) ----
  FwConstruct(g_cPrintSizeTable);
  FwConstruct(g_cPageBufferMng);
  FwConstruct(g_cPrintDataMng);
  // The plain print data manager is the current one after start-up; the PCombo object built below
  // is not selected here. The entry of ready A works through this pointer, so it must be set
  // before the states run.
  g_pCurPrintDataMng = &g_cPrintDataMng;
  FwConstruct(g_cToneCurveStore);
  FwConstruct(g_cLinePrint);
  // As with the print data manager, the plain object is selected and not the PCombo one.
  g_pCurLinePrint = &g_cLinePrint;
  FwConstruct(g_cPrintJobCtrl);
  FwConstruct(g_cImageProcParam);
  FwConstruct(g_cPrintDataMngPCombo);
  FwConstruct(g_cLinePrintPCombo);

  // ---- serial numbers, print and preheat settings (351-402) ----
  ConstructEepParams(EEepParamGroup::kSerialNumbers);
  ConstructSettings(kSettingHeatControl, kSettingMatte2TableUse);
  // g_cThvCnt is constructed only further down. Its address can be handed over already, but the
  // preheat constructor must not use the object behind it.
  FwConstruct(g_cPreheat, &g_AdFHeadTherm, &g_OutGp0_5, &g_cThvCnt);
  ConstructSettings(kSettingPreheatDuty, kSettingPreheatSwPrint);
  // Takes the same head temperature sensor as the preheat, built with the A/D sensors.
  FwConstruct(g_cTempRiseWatch, &g_AdFHeadTherm);
  ConstructSettings(kSettingTProtectOn, kSettingTProtectOvercoatSw);

  // ---- feed ramps (403-502): the tables, then each group's settings ----
  ConstructRampTables();
  // Each call covers one group from its first to its last setting. The ranges must not overlap, or
  // a setting would be constructed twice.
  ConstructSettings(kSettingPaperFeedBackMinPps, kSettingPaperFeedBackDownMs);
  ConstructSettings(kSettingChadCutPosiMinPps, kSettingChadCutPosiDownMs);
  ConstructSettings(kSettingPageCutPosiMinPps, kSettingPageCutPosiDownMs);
  ConstructSettings(kSettingNextPrintPosiMinPps, kSettingNextPrintPosiDownMs);
  ConstructSettings(kSettingPaperFeedBackPanMinPps, kSettingPaperFeedBackPanDownMs);
  ConstructSettings(kSettingPageCutPosiPanMinPps, kSettingPageCutPosiPanDownMs);
  ConstructSettings(kSettingNextPrintPosiPanMinPps, kSettingNextPrintPosiPanDownMs);
  ConstructSettings(kSettingSlittingMainMinPps, kSettingSlittingMainUpDownMs);
  ConstructSettings(kSettingSlittingSlitterMinPps, kSettingSlittingSlitterUpDownMs);
  ConstructSettings(kSettingPaperGuideSlitterMinPps, kSettingPaperGuideSlitterUpDownMs);
  // The upper bound need not be a ramp time: this range runs on to kSettingSlitTo, and the last
  // one of the block to kSettingKeyEnable. Check both ends when a setting is added between groups.
  ConstructSettings(kSettingEjectSlitterMinPps, kSettingSlitTo);
  ConstructSettings(kSettingKnockMainMinPps, kSettingKnockExCycle);
  ConstructSettings(kSettingExtraFeedMainMinPps, kSettingExtraFeedMainUpDownMs);
  ConstructSettings(kSettingExtraFeedSlitterMinPps, kSettingKeyEnable);

  // ---- print log (503), settings (504-506), the head voltage (507) ----
  FwConstruct(g_cLogMng);
  ConstructSettings(kSettingEepromBackup, kSettingGrayLine);
  // Comes after the A/D sensors because it takes the head voltage sensor and its offset. From here
  // on the pointer given to the preheat refers to a constructed object.
  FwConstruct(g_cThvCnt, &g_FpgaReg, &g_AdThv, &g_AdThvOffset);

  // ---- (508-531) ----
  ConstructSettings(kSettingGrayY, kSettingProll);
  ConstructEepParams(EEepParamGroup::kRibbonTagUid);

  // ---- RF-tag managers and the ribbon usage history (532-534) ----
  FwConstruct(g_cRftagMng);
  FwConstruct(g_cRibbonHistory);
  FwConstruct(g_cRftagMngService);

  // ---- (535-700) ----
  ConstructSettings(kSettingDriverMode, kSettingWaitCombo);
  ConstructCounters(kCounterOnTime, kCounterOnTime);
  ConstructSettings(kSettingAutoRewindMinutes, kSettingChadCount);
  ConstructEepParams(EEepParamGroup::kHostRecords);
  ConstructCounters(kCounterWasteInteger, kCounterWasteDecimal);
  ConstructSettings(kSettingWasteCheck, kSettingWasteThreshold);
  // Needs the two counters and two settings from the lines just above as well as the left slitter,
  // so it cannot move up to the other slitter objects. The counters and settings are built even
  // where this object is not.
  if constexpr (kHasSlitter) {
    FwConstruct(g_cSlitWaste, CounterByNumber(kCounterWasteInteger), CounterByNumber(kCounterWasteDecimal),
                SettingByNumber(kSettingWasteCheck), SettingByNumber(kSettingWasteThreshold), &g_cSlitterL);
  }

  // ---- (702-716) ----
  ConstructCounters(kCounterOccur, kCounterSkipped);
  ConstructSettings(kSettingEnvThermLimit, kSettingEnvThermLimit);  // kSettingRibbon7000Mode on the model 5310
  // Must follow the call above, which builds the setting that is looked up here.
  if constexpr (kHasRibbon7000Mode) {
    FwConstruct(g_cRibbon7000Mode, SettingByNumber(kSettingRibbon7000Mode));
  }
  ConstructSettings(kSettingExtendLine, kSettingPowerSaveTime);

  // The two smaller initialisers that follow the inventory.
  FwConstruct(g_InPortTableLong2);
  FwConstruct(g_InPortTableWord2);
}

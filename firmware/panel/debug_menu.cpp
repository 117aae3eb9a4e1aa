/*
 * Drives the engineering menu from tables of labels and handlers: a node is run with its labels,
 * and the handler shared by its rows reads the item number to decide what to do. DebugMenuItem
 * first looks for settings to edit and otherwise starts an action, which may open a further node.
 * Motion tests hand an abort mask to the sequences and stop the actuators when they end early or
 * finish. Measurements and computed curves go to syslog, not the panel. The tests work on the
 * shared drivers, so some leave state behind, such as the selected EEPROM device and the current
 * roll model.
 */
#include "firmware/panel/debug_menu.h"

#include <cmath>
#include <cstring>

#include "firmware/core/auto_diag_res.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/msp_update.h"
#include "firmware/core/paper_roll.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_sequences.h"
#include "firmware/panel/aging.h"
#include "firmware/panel/auto_diag.h"
#include "firmware/panel/menu_texts.h"
#include "firmware/panel/model_labels.h"
#include "firmware/panel/service_menus.h"
#include "firmware/sequence/component_timing.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kMaskHost = kSeqAbortHostPump;
constexpr uint32_t kMaskHostAndLock = kSeqAbortDefault;

// ---- nodes ----

constexpr SLabelRow kDebugLabelRows[] = {
    {"Paper Cont      "},
    {"RbnMtr(Dst) Test"},
    {"RbnMtr(Src) Test"},
    {"Reserved.       ", kOnly5310},
    {"Free Slit Waste ", kOnly5360},
    {"Rbn Tension     "},
    {"Rollup Speed    "},
    {"Reserved.       ", kOnly5310},
    {"HighEnvThreshold", kOnly5360},
    {"LongRun Hd/Pch  "},
    {"LongRun Cutter  "},
    {"Reserved.       "},
    {"syslogRampupCurv"},
    {"HeadAssyLockProc"},
    {"SyslogRibbonDiam"},
    {"RotatePaperCore "},
    {"Alert           "},
    {"StepperMotorTest"},
    {"Paper Diam Calc "},
    {"StpmtrOnParam   "},
    {"StpmtrOnParam 2 "},
    {"StpmtrPrintSim  "},
    {"PaperBackTest   "},
    {"Ribbon Preserve "},
    {"Reserved.       "},
    {"EEPROM All-FFh  "},
    {"Select In.EEPROM"},
    {"Select Ex.EEPROM"},
    {"Write Components"},
    {"BSL Test        "},
    {"Matte2TableUse  "},
    {"DebugDiagBuffer ", kOnly5360},
    {"SlitterStepMotor", kOnly5360},
    {"Take Out Paper  ", kOnly5360},
    {"Slitter Drive   ", kOnly5360},
    {"SlitterKnockWast", kOnly5360},
    {"DebugSlitterCalc", kOnly5360},
};
// Item numbers are row positions counted from 1 after the other model's rows are dropped, and the
// cases in DebugMenuItem rely on them. Moving a row renumbers the items after it. The paired rows
// keep both models in step: item 4 is "Reserved." on one and "Free Slit Waste" on the other, and
// the slitter rows follow at 30 to 35.
static_assert(RowsInThisBuild(kDebugLabelRows) == kDebugItems, "debug items of this build");
FW_RAM SMenuLabels<kDebugItems> g_sDebugLabels = LabelsOfThisBuild<kDebugItems>(kDebugLabelRows);
constexpr uint32_t kPaperContItems = 3;
FW_RAM SMenuLabels<kPaperContItems> g_sPaperContLabels = {{
                                                              "Pre Process     ",
                                                              "Cut             ",
                                                              "Standby         ",
                                                          },
                                                          {}};
// The order of these labels must match the case numbers in MspMenuItem.
constexpr uint32_t kMspItems = 6;
FW_RAM SMenuLabels<kMspItems> g_sMspLabels = {{
                                                  "MSP Flash Dump  ",
                                                  "Write InfoMemory",
                                                  "Erase InfoMemory",
                                                  "Erase MSP F/W   ",
                                                  "A/D conv test   ",
                                                  "MSP Reset       ",
                                              },
                                              {}};
// The first six characters of each label double as the image name that MspInfoImageItem looks up,
// so a label must match a row of kMspInfoImages.
constexpr uint32_t kMspInfoItems = 6;
FW_RAM SMenuLabels<kMspInfoItems> g_sMspInfoLabels = {{
                                                          "D00001          ",
                                                          "D00002          ",
                                                          "D00007          ",
                                                          "D00008          ",
                                                          "D00009          ",
                                                          "D00010          ",
                                                      },
                                                      {}};

// One handler serves all the rows of a node, which is why the item functions begin by asking
// GetMenuItemNo which row was chosen.
constexpr SMenuHandlers<kDebugItems> kDebugHandlers = UniformHandlers<kDebugItems>(SelectFirstMenuItem, DebugMenuItem);
constexpr SMenuHandlers<kPaperContItems> kPaperContHandlers =
    UniformHandlers<kPaperContItems>(SelectFirstMenuItem, PaperContItem);
constexpr SMenuHandlers<kMspItems> kMspHandlers = UniformHandlers<kMspItems>(SelectFirstMenuItem, MspMenuItem);
constexpr SMenuHandlers<kMspInfoItems> kMspInfoHandlers =
    UniformHandlers<kMspInfoItems>(SelectFirstMenuItem, MspInfoImageItem);

// ---- co-processor information-memory images ----

constexpr uint32_t kMspNameLength = 6;

// An image names itself in its first bytes; the rest is left erased.
struct SMspInfoImage {
  uint8_t aucBytes[kMspInfoSize];
};
constexpr SMspInfoImage MakeInfoImage(const char (&name)[kMspNameLength + 1]) {
  SMspInfoImage image{};
  // For "D00001" bytes 0 to 5 take the name and 0xFF starts at byte 6; the literal's terminator is
  // not copied.
  for (uint32_t i = 0; i < kMspInfoSize; ++i) image.aucBytes[i] = i < kMspNameLength ? name[i] : 0xFF;
  return image;
}
// The images need static storage because the table below keeps pointers into them.
constexpr SMspInfoImage kInfoD00001 = MakeInfoImage("D00001");
constexpr SMspInfoImage kInfoD00002 = MakeInfoImage("D00002");
constexpr SMspInfoImage kInfoD00007 = MakeInfoImage("D00007");
constexpr SMspInfoImage kInfoD00008 = MakeInfoImage("D00008");
constexpr SMspInfoImage kInfoD00009 = MakeInfoImage("D00009");
constexpr SMspInfoImage kInfoD00010 = MakeInfoImage("D00010");

struct SMspInfoImageRow {
  // Exactly six characters with no terminator, so names are compared by length and not as C
  // strings.
  char acName[kMspNameLength];
  const uint8_t* pucImage;
};
// The last row's empty name ends the search in FindMspInfoImage and must stay last.
constexpr SMspInfoImageRow kMspInfoImages[] = {
    {{'D', '0', '0', '0', '0', '1'}, kInfoD00001.aucBytes},
    {{'D', '0', '0', '0', '0', '2'}, kInfoD00002.aucBytes},
    {{'D', '0', '0', '0', '0', '7'}, kInfoD00007.aucBytes},
    {{'D', '0', '0', '0', '0', '8'}, kInfoD00008.aucBytes},
    {{'D', '0', '0', '0', '0', '9'}, kInfoD00009.aucBytes},
    {{'D', '0', '0', '0', '1', '0'}, kInfoD00010.aucBytes},
    {{}, nullptr},
};

// ---- DEBUG items ----

void EditSettings(const uint32_t (&numbers)[3]) {
  for (uint32_t number : numbers) {
    // Zero marks an unused place. A row that lists one setting, as item 9 does, has its other two
    // filled with zeros by the aggregate initialisation.
    if (number != 0) SettingByNumber(number)->EditDecimal();
  }
}

// Null tells DebugMenuItem that the item has no settings and is to be handled by its switch.
const SDebugEdits* EditsOfItem(uint32_t item) {
  for (const SDebugEdits& row : kDebugEdits) {
    if (row.ulItem == item) return &row;
  }
  return nullptr;
}

void RibbonTension() {
  // The source encoder starts from a cleared count before the tension run uses the ribbon.
  g_RibEncSrc.Clear();
  g_RibEncSrc.Start();
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  const int32_t result = SeqRibbonTension(1000, 0, kMaskHost);
  // Logged for a timeout as well as a success, so the figure must be read together with the line
  // after it.
  syslog(LOG_EMERG, "%dms", static_cast<int>(g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs())));
  syslog(LOG_EMERG, result == 0 ? "Ribbon Tension Success." : "Ribbon Tension Timeout...");
}

void LogFeedBackRamp() {
  uint32_t* table = nullptr;
  g_cRampPaperFeedBackUp.GetTable(&table);
  for (uint32_t i = 0; i < CRampTable::kEntries; ++i) {
    syslog(LOG_EMERG, "%d: %d", static_cast<int>(i), static_cast<int>(table[i]));
    // Spaces out the lines, as the whole table would otherwise go to the log in one burst.
    WaitMs(2);
  }
}

// The print speed (word 0 of table set 0) and the ribbon tension, as the
// duty calculation takes them.
void LogDutyInputs(uint32_t* speed, uint32_t* tension, const char* header) {
  // Both values are returned for LogRollDuties; a tension setting of 12 is passed on as 120.
  GetTableWord(0, 0, speed);
  *tension = static_cast<uint32_t>(SettingValue(kSettingTensionY)) * 10;
  syslog(LOG_EMERG, "Print Duty");
  syslog(LOG_EMERG, "Print speed: %d", static_cast<int>(*speed));
  syslog(LOG_EMERG, "Ribbon tension: %d", static_cast<int>(*tension));
  syslog(LOG_EMERG, "%s", header);
}

void LogRollDuties(uint32_t prints, uint32_t speed, uint32_t tension) {
  g_pCurRollModel->SetRemaining(prints);
  for (uint32_t n = 0; n < prints; ++n) {
    g_pCurRollModel->ConsumePrint();
    uint32_t diameter = 0, duty = 0;
    g_pCurRollModel->GetRollSize(1, &diameter);
    g_cRibbonDrive.CalcPrintDuty(speed, tension, &duty);
    syslog(LOG_EMERG, "%d,%d,%d", static_cast<int>(n), static_cast<int>(diameter), static_cast<int>(duty));
  }
  syslog(LOG_EMERG, "Rollup Duty");
  // The first pass has used up the prints, so the count is set again to let the roll-up pass begin
  // from the same roll.
  g_pCurRollModel->SetRemaining(prints);
  for (uint32_t n = 0; n < prints; ++n) {
    g_pCurRollModel->ConsumePrint();
    uint32_t duty = 0;
    g_cRibbonDrive.CalcRollUpDuty(49, &duty);
  }
}

// The ribbon duties print by print, for the reference (6x4) and the 6x8
// roll; the 6x8 model stays current.
void LogRibbonDuties() {
  uint32_t speed = 0, tension = 0;
  syslog(LOG_EMERG, "6x4\"");
  // Must come before both calls below, since the duties are worked out with the current model.
  g_pCurRollModel = &g_cRollModel;
  LogDutyInputs(&speed, &tension, "#,Takeup Diameter,Duty");
  LogRollDuties(900, speed, tension);
  syslog(LOG_EMERG, "6x8\"");
  g_pCurRollModel = &g_cRollModel6x8;
  LogDutyInputs(&speed, &tension, "#,Takeup Diameter,Rollup Duty,Print Duty");
  LogRollDuties(450, speed, tension);
}

void StepperTones() {
  constexpr uint32_t kTones[] = {8372, 9397, 10548, 11175, 12544, 14080, 15804, 16744, 8870, 9956, 11840, 13290, 14917};
  // Each rate runs until a key is pressed, and the motor is stopped before the next rate starts.
  for (uint32_t rate : kTones) {
    g_StpFeed.StartConstant(rate, 0, 0, 0);
    WaitAnyKey();
    g_StpFeed.StopAndHold();
  }
}

// Lets the two hold settings be compared on the feed motor: SetHold(0) while the first prompt is
// up, SetHold(1) while the second is.
void HoldingCurrentTest() {
  uint32_t key = 0;
  g_StpFeed.SetHold(0);
  g_StpFeed.StartConstant(500, 0, 1, 1);
  g_StpFeed.Stop();
  WaitKeyBlinking("ReijiPowerNormal", "Press Any Key   ", 500, &key);
  g_StpFeed.SetHold(1);
  WaitKeyBlinking("ReijiPowerSmall ", "Press Any Key   ", 500, &key);
  g_StpFeed.StopAndHold();
}

// Feeds each diameter returned by CalcPaperRoll into the next call, starting from the largest
// roll. The first line shows 0% because the percentage is only known after the first call.
void PaperRollSimulation() {
  double diameter = g_dPaperDiameterMax;
  double percent = 0.0;
  char line[kMenuLabelSize];
  for (int32_t n = 0;; ++n) {
    // Fills the 16-character line for a three-digit diameter: pass 12, 120.5 and 87 percent give "
    // 12 120.5  87% ".
    FormatPanelLine(line, "%4d %3.1f %3d%% ", static_cast<int>(n), diameter, static_cast<int>(std::lround(percent)));
    g_cLcd.WriteLine(line);
    PumpHostChannel();
    WaitMs(50);
    diameter = CalcPaperRoll(&percent, diameter, 106.0);
    // Tested before the next line is formatted, so the values that end the loop are not displayed.
    if (percent <= 0.0 || diameter <= 59.0) break;
  }
  uint32_t key = 0;
  // The buffer still holds the last line shown, which now alternates with the key prompt.
  WaitKeyBlinking(line, "Press Any Key   ", 500, &key);
}

// Back to the guide start, a rest held and fanned, then back once more by
// the distance that move took, until the paper has left the print-position
// sensor.
void PaperBackFeedLoop() {
  // An early return leaves the fans and the hold setting as they are; PaperBackTest stops
  // everything afterwards.
  constexpr uint32_t mask = kMaskHostAndLock;
  for (;;) {
    int32_t before = 0, after = 0;
    g_FeedPosition.GetPositionRaw(&before);
    if (SeqFeedToLine(65678, 36, 0, 7, mask) != 0) return;
    g_FeedPosition.GetPositionRaw(&after);
    // The reduced hold, as HoldingCurrentTest labels this setting, applies only during the rest;
    // SetHold(0) restores the normal one before the paper moves again.
    g_StpFeed.SetHold(1);
    for (CFanCnt* fan : {&g_HeadFan1, &g_HeadFan2, &g_IntakeFan}) fan->On();
    if (SeqWaitMs(3000, mask) != 0) return;
    g_StpFeed.SetHold(0);
    // Repeats the signed distance just measured: a position going from 5000 to 4200 gives a move
    // of -800 steps.
    if (SeqFeedSteps(after - before, 0, 7, mask) != 0) return;
    // Starts as "paper present", so only a level written as 0 ends the loop.
    uint32_t level = 1;
    g_AdPrintPosi.GetLevel(&level);
    if (level == 0) {
      StopAllActuators();
      return;
    }
  }
}

void PaperBackTest() {
  constexpr uint32_t mask = kMaskHostAndLock;
  uint32_t backed = 0, fed = 0;
  // Each step runs only if the one before returned 0, and the back-feed loop only if all three
  // did.
  if (SeqFeedAndCut(1, mask) == 0 && SeqPaperTestFeed(&backed, &fed, mask) == 0 &&
      SeqFeedToLine(66832, 489, 0, 5, mask) == 0) {
    PaperBackFeedLoop();
  }
  // Runs after success and failure alike, because the loop above can return with fans running.
  StopAllActuators();
  StopAllAndHome();
}

// Writes 0xFF to every address below kEepromMaxSize, stored settings and serial included, and then
// dumps the contents so the result can be checked. The device stays selected afterwards.
void FillEeprom(uint32_t device) {
  g_cEepromMng.SelectDevice(device);
  for (uint32_t address = 0; address < kEepromMaxSize; ++address) g_cEepromMng.WriteByte(address, 0xFF);
  DumpEeprom();
}

// The slit-pinch stepper's 1000 steps. The step count is served for at
// most 3 s: a stepper that never counts down must not hold the menu.
[[maybe_unused]] void SlitPinchStepperRun() {
  constexpr uint32_t kLimitMs = 3000;
  g_StpFeed.SetPower(1);
  g_StpSlitter.SetHold(0);
  g_StpSlitter.StartConstant(700, 0, 0, 1000);
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  // Nonzero to begin with, so a count that is never written keeps the loop going until the time
  // limit ends it.
  uint32_t remaining = 1;
  for (g_StpSlitter.GetRemaining(&remaining); remaining != 0; g_StpSlitter.GetRemaining(&remaining)) {
    if (g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs()) >= kLimitMs) break;
    // The host channel must be served here because the loop has no other wait that would do it.
    PumpHostChannel();
  }
  g_StpSlitter.Stop();
  WaitMs(500);
  g_StpSlitter.StopAndHold();
  g_StpSlitter.SetHold(1);
  g_StpFeed.SetPower(0);
}

// Its only call sits in the slitter branch of DebugMenuItem, which is discarded in a build without
// a slitter; the attribute keeps that build from warning.
[[maybe_unused]] void SlitterDrive() {
  const int32_t result = SeqMoveSlitters(1, 1, 922, 622, kMaskHost);
  StopAllActuators();
  // The return to 0 is tried only after the outward move succeeded; after a failure the slitters
  // stay where they were stopped.
  if (result == 0) SeqMoveSlitters(0, 0, 0, 0, kMaskHost);
}

// ---- MSP items ----

constexpr uint32_t kMspDumpBuffer = 0xC0800000;
constexpr uint32_t kMspAdReads = 100000;

// Gives a window into one bus buffer. MspFlashDump puts the information memory at offset 0 and the
// main memory at kMspInfoSize, so the two dumps lie end to end without overlapping.
uint8_t* MspDumpBuffer(uint32_t offset, uint32_t length) {
  return static_cast<uint8_t*>(board::BusToHost(kMspDumpBuffer + offset, length));
}

void MspFlashDump() {
  // Required by the read call; the dump logs only the call's result.
  uint32_t count = 0;
  syslog(LOG_EMERG, "md_get_info_mem_from_msp = %d",
         static_cast<int>(MspReadInfoMemory(MspDumpBuffer(0, kMspInfoSize), &count)));
  // Main memory behind the information memory in the same buffer.
  syslog(LOG_EMERG, "md_get_main_mem_from_msp = %d",
         static_cast<int>(MspReadMainMemory(MspDumpBuffer(kMspInfoSize, kMspMainSize))));
}

// Times many reads because one is too short for a millisecond clock: 500 msec for 100000 reads
// means 5 microseconds each. The loop does not serve the host channel while it runs.
void MspAdConversionTest() {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  for (uint32_t i = 0; i < kMspAdReads; ++i) {
    uint32_t level = 0;
    g_AdPrintPosi.GetLevel(&level);
  }
  syslog(LOG_EMERG, "%d msec / %d times", static_cast<int>(g_cMsTimeBase.GetTickMs() - start),
         static_cast<int>(kMspAdReads));
}

// High holds the chip in reset: held 100 ms, then released with 100 ms for
// its program to start.
void MspReset() {
  g_OutGp2_12.On();
  WaitMs(100);
  g_OutGp2_12.Off();
  WaitMs(100);
}

}  // namespace

void MenuDebug() { RunNode(g_sDebugLabels, kDebugHandlers); }

void DebugMenuItem() {
  const uint32_t item = GetMenuItemNo();
  // Looked up before the switch, so items found in the table never reach it and have no case
  // there. A row dropped for the other model, such as item 7, falls through to the default.
  if (const SDebugEdits* edits = EditsOfItem(item)) {
    EditSettings(edits->aulSettings);
    // Item 9 both edits and runs: the cut length is set first so that the feed-and-cut cycles
    // follow it.
    if (item == 9) AgingFeedCut(kMaskHostAndLock);
    return;
  }
  switch (item) {
    case 1: RunNode(g_sPaperContLabels, kPaperContHandlers); break;
    case 2: RibbonMotorTestDst(kMaskHost); break;
    case 3: RibbonMotorTestSrc(kMaskHost); break;
    case 4: SettleFinishing(); break;
    case 5: RibbonTension(); break;
    case 8: AgingHeadPinch(kMaskHostAndLock); break;
    case 11: LogFeedBackRamp(); break;
    case 12:
      SeqHProllFeedCutCycle(kMaskHost);
      // Stops the drives whatever the sequence returned, including when it was aborted.
      StopAllActuators();
      break;
    case 13: LogRibbonDuties(); break;
    case 14: SeqFeedSteps(static_cast<int32_t>(LengthToRollerSteps(36000)), 1, 5, kMaskHost); break;
    case 15: StepperTones(); break;
    case 16: HoldingCurrentTest(); break;
    case 17: PaperRollSimulation(); break;
    case 20: AgingPrintSimulation(); break;
    case 21: PaperBackTest(); break;
    // The rewind is requested as an action through the event manager, not called from the menu.
    case 22: CEventMng::RequestAction(kActionAutoRewind); break;
    case 24:
      // The removable part is filled last and therefore remains the selected device when the item
      // ends.
      FillEeprom(kEepromDeviceMainPcb);
      FillEeprom(kEepromDeviceEeprom);
      break;
    // The choice outlasts the menu item and decides which part later EEPROM accesses reach until
    // another selection is made.
    case 25: g_cEepromMng.SelectDevice(kEepromDeviceMainPcb); break;
    case 26: g_cEepromMng.SelectDevice(kEepromDeviceEeprom); break;
    case 27: WriteComponentTimingLog(); break;
    case 28: RunNode(g_sMspLabels, kMspHandlers); break;
    default: break;  // the reserved items
  }
  // The slitter's items, listed only where there is a slitter.
  if constexpr (kHasSlitter) {
    // Items 30 and up have already passed through the first switch, where they fall to the default
    // and do nothing.
    switch (item) {
      case 30: FillAutoDiagResBufDebug(&g_sAutoDiagResBuf); break;
      case 31: SlitPinchStepperRun(); break;
      case 32: PaperEjectFromMenu(); break;
      case 33: SlitterDrive(); break;
      case 34:
        SeqMoveRightSlitterToMax(kMaskHost);
        // Needed after the move whether or not it reached the end, as its result is not examined.
        StopAllActuators();
        break;
      case 35:
        syslog(LOG_EMERG, "Slitter-L");
        g_cSlitterL.DumpConversionTable();
        syslog(LOG_EMERG, "Slitter-R");
        g_cSlitterR.DumpConversionTable();
        break;
      default: break;
    }
  }
}

void PaperContItem() {
  // Decides the clean-up: 0 only stops the actuators, while any other result also sends the
  // mechanism home.
  int32_t result = 0;
  switch (GetMenuItemNo()) {
    case 1: result = SeqFeedAndCut(1, kMaskHostAndLock); break;
    case 2: result = SeqFeedLengthAndCut(524.6, 6, 1, kMaskHostAndLock); break;
    case 3: result = SeqPaperLoadFeed(kMaskHostAndLock); break;
    // Returns without touching the actuators, since nothing was started.
    default: return;
  }
  StopAllActuators();
  if (result != 0) StopAllAndHome();
}

void MspMenuItem() {
  switch (GetMenuItemNo()) {
    case 1: MspFlashDump(); break;
    case 2: RunNode(g_sMspInfoLabels, kMspInfoHandlers); break;
    // The logged status is the only feedback this item gives; nothing appears on the panel.
    case 3: syslog(LOG_EMERG, "md_erase_info_mem_from_msp = %d", static_cast<int>(MspEraseInfoMemory())); break;
    case 4: syslog(LOG_EMERG, "md_erase_main_mem_from_msp = %d", static_cast<int>(MspEraseMainMemory())); break;
    case 5: MspAdConversionTest(); break;
    case 6: MspReset(); break;
    default: break;
  }
}

void MspInfoImageItem() {
  const uint32_t item = GetMenuItemNo();
  // Items count from 1 and the labels from 0. Without this test item 0 would wrap the unsigned
  // index to a huge value and read outside the table.
  if (item == 0 || item > kMspInfoItems) return;
  char name[kMspNameLength + 1] = {};
  // Takes the name without its padding, "D00007" from the 16-character label; the zero-filled
  // seventh byte ends the string for the log.
  std::memcpy(name, g_sMspInfoLabels.aacText[item - 1], kMspNameLength);
  syslog(LOG_EMERG, "write_info_mem_test[%s] = %d", name, static_cast<int>(WriteMspInfoImage(name)));
}

const uint8_t* FindMspInfoImage(const char* name) {
  // The caller's name must have at least six readable characters, because the comparison covers
  // exactly that many and looks for no terminator.
  for (const SMspInfoImageRow* row = kMspInfoImages; row->acName[0] != '\0'; ++row) {
    if (std::memcmp(row->acName, name, kMspNameLength) == 0) return row->pucImage;
  }
  return nullptr;
}

int32_t WriteMspInfoImage(const char* name) {
  const uint8_t* image = FindMspInfoImage(name);
  // Checked before any write, so an unknown name leaves the co-processor's memory as it was.
  if (image == nullptr) return -1;
  return MspWriteInfoMemory(image) == 0 ? 0 : -2;
}

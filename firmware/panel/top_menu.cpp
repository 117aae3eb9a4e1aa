/*
 * Builds the top of the operator's panel menu and carries out its small entries. The menu nodes
 * are compile-time constants that point at labels in RAM, so RunTopMenu has to write the current
 * figures into those labels before it walks a list. The lists share one set of nodes and differ
 * only in which of them they name, and the menu level picks the list. The entry handlers then edit
 * settings, open a small node of their own or run a screen until the operator leaves it.
 */
#include "firmware/panel/top_menu.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/num_text.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/program_image.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/time_base.h"
#include "firmware/hostif/mechanism_test_jobs.h"
#include "firmware/hostif/usb_identity.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slitter_move.h"
#include "firmware/panel/menu_items.h"
#include "firmware/panel/menu_texts.h"
#include "firmware/panel/number_text.h"
#include "firmware/panel/panel_actions.h"
#include "firmware/panel/service_menus.h"
#include "firmware/sequence/standby_rewind.h"
#include "platform/kernel/crt.h"

FW_RAM uint32_t g_aulLogData[kLogDataWords];

namespace {

constexpr uint32_t kLabelLength = 16;

// The information labels as stored; each run of the menu refills its label
// from them, so no figure of an earlier run survives.
// The 5310's rolls count to four digits.
constexpr const char* kRemainText = kModel.ulRemainDigits == 4 ? "REMAIN=         " : "REMAIN =        ";
// Two figures of this width and a '/' have to fit behind the label's text: four digits need 9 of
// the 16 characters, which is what "REMAIN=" leaves free.
constexpr uint32_t kRemainDigits = kModel.ulRemainDigits;
constexpr char kPrintedText[] = "PRINTED =       ";
constexpr char kMainAppText[] = "MAIN APP =      ";
constexpr char kTableText[] = "TABLE     =     ";
constexpr char kFpgaText[] = "FPGA   Ver.  .  ";
constexpr char kMainBootText[] = "MAIN BOOT=      ";

FW_RAM char g_acRemainLabel[kLabelLength + 1];
FW_RAM char g_acPrintedLabel[kLabelLength + 1];
FW_RAM char g_acMainAppLabel[kLabelLength + 1];
FW_RAM char g_acTableLabel[kLabelLength + 1];
FW_RAM char g_acFpgaLabel[kLabelLength + 1];
FW_RAM char g_acMainBootLabel[kLabelLength + 1];

// Copies exactly 16 characters, so the text must be at least that long. The closing zero is not
// written: it is the 17th byte, zero from the array's static initialisation, and no filler may
// touch it.
void Refill(char* label, const char* text) { std::memcpy(label, text, kLabelLength); }

// The last `digits` characters of the value's number text.
void PutLastDigits(char* at, int32_t value, uint32_t digits) {
  // The text lands in a shared buffer that the next call overwrites, so it is copied out at once.
  // A value wider than its field loses its leading digits: 12345 in four places shows as 2345.
  FormatDecimal(value, 0);
  std::memcpy(at, g_ausNumText + kNumberTextLength - digits, digits);
}

// Only the two digits are copied, not a terminator, so the label's next character survives.
void PutHexByte(char* at, uint32_t value) {
  char hex[3];
  std::memcpy(at, HexToText(hex, value, 2), 2);
}

// The total comes from the tag or from the current roll model, as the printer model decides.
// Without a roll model it is 0.
uint32_t RibbonCapacity() {
  uint32_t capacity = 0;
  if (kModel.bRemainFromTagCapacity) {
    g_pRftagMng->getCapacity(&capacity);
  } else if (g_pCurRollModel != nullptr) {
    capacity = g_pCurRollModel->m_ulNominalCount;
  }
  return capacity;
}

// Prints left and the ribbon's total, right-aligned around a '/'.
void FillRemain() {
  Refill(g_acRemainLabel, kRemainText);
  // With four digits the start is 16 - 8 - 1 = 7: the prints left take characters 7 to 10, the '/'
  // 11 and the total 12 to 15.
  char* first = g_acRemainLabel + kLabelLength - 2 * kRemainDigits - 1;
  PutLastDigits(first, static_cast<int32_t>(g_pRftagMng->getRemaining()), kRemainDigits);
  first[kRemainDigits] = '/';
  PutLastDigits(first + kRemainDigits + 1, static_cast<int32_t>(RibbonCapacity()), kRemainDigits);
}

void FillPrinted() {
  Refill(g_acPrintedLabel, kPrintedText);
  uint32_t total = 0;
  CounterByNumber(kCounterTotal)->Get(&total);
  // Characters 10 to 15 are the six blanks behind "PRINTED = ". A total above 999999 shows only
  // its last six digits.
  PutLastDigits(g_acPrintedLabel + 10, static_cast<int32_t>(total), 6);
}

// The version characters as the program's header holds them.
void FillProgramVersion(char* label, const char* text, uint32_t which) {
  Refill(label, text);
  // Zeroed first, so header bytes that the read does not fill are zeros and not leftovers of the
  // stack.
  SProgramHeader header = {};
  ReadImageHeader(which, &header);
  // The version fills the label's last five characters: major at 11 and 12, the point at 13, minor
  // at 14 and 15.
  std::memcpy(label + 11, header.acVersionMajor, 2);
  label[13] = '.';
  std::memcpy(label + 14, header.acVersionMinor, 2);
}

// Two parts at the end, or three when the third version byte holds one.
void FillTable() {
  Refill(g_acTableLabel, kTableText);
  const uint32_t third = ReadTableHeaderField(30);
  // Both 0 and 0xFF count as no third part. Parts 1 and 2 give "01.02" from character 11; with a
  // third part of 3 the text is "01.02.03" from character 8. Either way it ends at the label's
  // edge.
  const bool three_parts = third != 0 && third != 0xFF;
  char* at = g_acTableLabel + (three_parts ? 8 : 11);
  // The longer version runs over the stored '=' at character 10, which becomes its first point, so
  // the sign is written again at character 7.
  if (three_parts) at[-1] = '=';
  PutHexByte(at, ReadTableHeaderField(26));
  at[2] = '.';
  PutHexByte(at + 3, ReadTableHeaderField(28));
  if (three_parts) {
    at[5] = '.';
    PutHexByte(at + 6, third);
  }
}

void FillFpga() {
  Refill(g_acFpgaLabel, kFpgaText);
  // The high byte goes before the point and the low byte after it, in hexadecimal: 0x0203 shows as
  // 02.03.
  PutHexByte(g_acFpgaLabel + 11, g_usFpgaVersion >> 8);
  PutHexByte(g_acFpgaLabel + 14, g_usFpgaVersion & 0xFF);
}

// Fills the item's handler slot of the information entries, which only show a figure.
void DoNothing() {}

// The entries of the top lists, in the order the lists keep.
enum ETopEntry : uint32_t {
  kRemain,
  kPrinted,
  kMainApp,
  kTable,
  kFpga,
  kMainBoot,
  kDiagnostics,
  kDensitySetup,
  kPrintParamSet,
  kMechaParamSet,
  kMaintenance,
  kCoolingHead,
  kDrvMode,
  kTestPrint,
  kStatusPrint,
  kClearSlitter,  // listed only with the slitter
  kLogDatas,
  kDebug,
  kComboWaitSet,
  kAutoRewindTime,
  kEnergySaveMode,
  kTopEntryCount
};

// Index 0 belongs to the node itself and index 1 to its single item, in both arrays. The null
// after the item's text closes the labels.
struct STopEntry {
  const char* apcLabels[3];  // no title, the entry's text
  MenuHandler apfnHandlers[2];
};

constexpr STopEntry Entry(const char* label, MenuHandler handler) {
  return {{nullptr, label, nullptr}, {SelectFirstMenuItem, handler}};
}

// Indexed by ETopEntry, so the rows must keep the enumerators' order. A row too many does not
// compile, but a missing one does: the last entry would then hold null labels and handlers.
constexpr STopEntry kTopEntries[kTopEntryCount] = {
    Entry(g_acRemainLabel, DoNothing),
    Entry(g_acPrintedLabel, DoNothing),
    Entry(g_acMainAppLabel, DoNothing),
    Entry(g_acTableLabel, DoNothing),
    Entry(g_acFpgaLabel, DoNothing),
    Entry(g_acMainBootLabel, DoNothing),
    Entry("DIAGNOSTICS     ", MenuDiagnostics),
    Entry("DENSITY SETUP   ", MenuDensitySetup),
    Entry("PRINT PARAM SET ", MenuPrintParamSet),
    Entry("MECHA PARAM SET ", MenuMechaParamSet),
    Entry("MAINTENANCE     ", MenuMaintenance),
    Entry("COOLING HEAD    ", MenuCoolingHead),
    Entry("DRV MODE        ", MenuDrvMode),
    Entry("TEST PRINT      ", MenuTestPrint),
    Entry("STATUS PRINT    ", StartStatusPrint),
    Entry("CLEAR SLITTER   ", MenuClearSlitter),
    Entry("Log Datas       ", MenuLogDatas),
    Entry("DEBUG           ", MenuDebug),
    Entry("Combo Wait Set  ", MenuComboWaitSet),
    Entry("Auto Rewind Time", MenuAutoRewindTime),
    Entry("Energy Save Mode", MenuEnergySaveMode),
};

// Expands to one node for each index, 0 to 20, each pointing at the arrays inside kTopEntries. The
// nodes hold addresses and no copies, so the table must keep static storage.
template <size_t... I>
constexpr auto MakeTopNodes(std::index_sequence<I...>) {
  return std::array<SMenuNode, sizeof...(I)>{{{kTopEntries[I].apcLabels, kTopEntries[I].apfnHandlers}...}};
}

constexpr std::array<SMenuNode, kTopEntryCount> kTopNodes = MakeTopNodes(std::make_index_sequence<kTopEntryCount>());

// Null on a model without a slitter. The entry lists name it midway, where a null would cut a
// null-terminated list short, so they pass through NodeList before the menu uses them.
constexpr const SMenuNode* kClearSlitterNode = kHasSlitter ? &kTopNodes[kClearSlitter] : nullptr;

constexpr const SMenuNode* kTopMenuNormalEntries[] = {
    &kTopNodes[kRemain],
    &kTopNodes[kPrinted],
    &kTopNodes[kMainApp],
    &kTopNodes[kTable],
    &kTopNodes[kFpga],
    &kTopNodes[kMainBoot],
    &kTopNodes[kStatusPrint],
    kClearSlitterNode,
    &kTopNodes[kComboWaitSet],
    &kTopNodes[kEnergySaveMode],
    nullptr,
};

constexpr const SMenuNode* kTopMenuServiceEntries[] = {
    &kTopNodes[kRemain],        &kTopNodes[kPrinted],        &kTopNodes[kMainApp],        &kTopNodes[kTable],
    &kTopNodes[kFpga],          &kTopNodes[kMainBoot],       &kTopNodes[kDiagnostics],    &kTopNodes[kDensitySetup],
    &kTopNodes[kPrintParamSet], &kTopNodes[kMechaParamSet],  &kTopNodes[kMaintenance],    &kTopNodes[kCoolingHead],
    &kTopNodes[kDrvMode],       &kTopNodes[kTestPrint],      &kTopNodes[kStatusPrint],    kClearSlitterNode,
    &kTopNodes[kComboWaitSet],  &kTopNodes[kAutoRewindTime], &kTopNodes[kEnergySaveMode], nullptr,
};

// Compared with the service list this one adds the log viewer and the debug entry, and leaves out
// the slitter clearing.
constexpr const SMenuNode* kTopMenuEngineeringEntries[] = {
    &kTopNodes[kRemain],         &kTopNodes[kPrinted],        &kTopNodes[kMainApp],
    &kTopNodes[kTable],          &kTopNodes[kFpga],           &kTopNodes[kMainBoot],
    &kTopNodes[kDiagnostics],    &kTopNodes[kDensitySetup],   &kTopNodes[kPrintParamSet],
    &kTopNodes[kMechaParamSet],  &kTopNodes[kMaintenance],    &kTopNodes[kCoolingHead],
    &kTopNodes[kDrvMode],        &kTopNodes[kTestPrint],      &kTopNodes[kStatusPrint],
    &kTopNodes[kLogDatas],       &kTopNodes[kDebug],          &kTopNodes[kComboWaitSet],
    &kTopNodes[kAutoRewindTime], &kTopNodes[kEnergySaveMode], nullptr,
};

// ListedNodes gives the array's size as a template argument, so the entry lists must stay constant
// expressions.
constexpr auto kTopMenuNormal = NodeList<ListedNodes(kTopMenuNormalEntries)>(kTopMenuNormalEntries);
constexpr auto kTopMenuService = NodeList<ListedNodes(kTopMenuServiceEntries)>(kTopMenuServiceEntries);
constexpr auto kTopMenuEngineering = NodeList<ListedNodes(kTopMenuEngineeringEntries)>(kTopMenuEngineeringEntries);

}  // namespace

const SMenuNode* const* const g_apTopMenuNormal = kTopMenuNormal.data();
const SMenuNode* const* const g_apTopMenuService = kTopMenuService.data();
const SMenuNode* const* const g_apTopMenuEngineering = kTopMenuEngineering.data();

// The figures are taken once, ahead of the walk. A new information entry needs its filler called
// here, or its label stays empty.
void RunTopMenu() {
  FillProgramVersion(g_acMainAppLabel, kMainAppText, kImageMainProgram);
  FillTable();
  FillProgramVersion(g_acMainBootLabel, kMainBootText, kImageBootProgram);
  FillFpga();
  FillRemain();
  FillPrinted();
  // A level that is neither service nor engineering gets the normal list, the shortest of the
  // three.
  const SMenuNode* const* list = g_ulMenuLevel == kMenuLevelService       ? g_apTopMenuService
                                 : g_ulMenuLevel == kMenuLevelEngineering ? g_apTopMenuEngineering
                                                                          : g_apTopMenuNormal;
  RunMenuList(list, 0);
}

// ---- the small entries ----

void MenuCoolingHead() {
  // The fans run for as long as the test screen holds the call. Afterwards they are switched off,
  // whatever state they were in before.
  g_HeadFan1.On();
  g_HeadFan2.On();
  g_IntakeFan.On();
  g_AdFHeadTherm.TestScreen();
  g_HeadFan1.Off();
  g_HeadFan2.Off();
  g_IntakeFan.Off();
}

namespace {

constexpr uint32_t kDrvModeShowMs = 500;
// The "Driver Mode" each item of the DRV MODE node stores.
constexpr int32_t kDriverModeOfItem[] = {0, 1, 0, 3, 2};

// Puts the menu on the item that matches the stored mode. The search starts at 1 because slot 0 is
// a filler whose 0 would also match: mode 0 selects item 2, and mode 2 selects item 4. A stored
// value outside the table selects nothing.
void SelectCurrentDriverMode() {
  const int32_t mode = SettingValue(kSettingDriverMode);
  for (uint32_t item = 1; item < sizeof kDriverModeOfItem / sizeof kDriverModeOfItem[0]; ++item) {
    if (kDriverModeOfItem[item] == mode) SetMenuItemNo(item);
  }
}

void StoreDriverMode() {
  // The item number is the index, so it must be 1 to 4; item 3, "DRV SN", stores 3.
  const int32_t mode = kDriverModeOfItem[GetMenuItemNo()];
  SettingByNumber(kSettingDriverMode)->Set(mode);
  // The setting alone would leave the USB identity as it was, so the mode is handed over here as
  // well.
  SetUsbDeviceIdMode(static_cast<uint32_t>(mode));
  // The blank line for half a second shows the operator that the choice was taken.
  g_cLcd.WriteLine("                ");
  WaitMs(kDrvModeShowMs);
}

constexpr const char* kDrvModeLabels[] = {
    nullptr, "DRV Mode: DRV   ", "DRV Mode: DLL   ", "DRV Mode: DRV SN", "DRV Mode: DLL SN", nullptr};
// Runs parallel to the labels: slot 0 sets the starting item, and slots 1 to 4 belong to the four
// modes. A new mode needs its place in the labels, the handlers and kDriverModeOfItem alike.
constexpr MenuHandler kDrvModeHandlers[] = {SelectCurrentDriverMode, StoreDriverMode, StoreDriverMode, StoreDriverMode,
                                            StoreDriverMode};
constexpr SMenuNode kDrvModeNode = {kDrvModeLabels, kDrvModeHandlers};

// Serves both items of the node: item 1 edits the switch, the other one the idle time.
void EditPowerSave() {
  if (GetMenuItemNo() == 1) {
    CSettingValue* on = SettingByNumber(kSettingPowerSaveOn);
    int32_t before = 0, after = 0;
    on->Get(&before);
    on->EditDecimal();
    on->Get(&after);
    // The value is compared before and after the edit, so opening the switch and leaving it
    // unchanged does not end a power save in force.
    if (after != before) power_save_mode::Exit();
  } else {
    SettingByNumber(kSettingPowerSaveTime)->EditDecimal();
    // Follows the edit so that the new time is taken over at once.
    SetPowerSaveIdleTime();
  }
}

constexpr const char* kEnergySaveLabels[] = {nullptr, "On/Off          ", "Time            ", nullptr};
constexpr MenuHandler kEnergySaveHandlers[] = {SelectFirstMenuItem, EditPowerSave, EditPowerSave};
constexpr SMenuNode kEnergySaveNode = {kEnergySaveLabels, kEnergySaveHandlers};

}  // namespace

void MenuDrvMode() { RunMenuNode(&kDrvModeNode, 0); }

void MenuComboWaitSet() { SettingByNumber(kSettingWaitCombo)->EditDecimal(); }

void MenuAutoRewindTime() {
  SettingByNumber(kSettingAutoRewindMinutes)->EditDecimal();
  // Must come after the edit, since it puts the minutes just stored into effect.
  ApplyAutoRewindTime();
}

void MenuEnergySaveMode() { RunMenuNode(&kEnergySaveNode, 0); }

// Enter starts the clearing, and any other key cancels it. On a model without a slitter the call
// does nothing.
void MenuClearSlitter() {
  if constexpr (kHasSlitter) {
    constexpr uint32_t kResultShowMs = 1000;
    g_cLcd.WriteLine("Clear Slitter?  ");
    if (WaitPanelKey() == kKeyEnter) {
      g_cLcd.WriteLine("In Progress     ");
      // Starts as failed, so a clearing that stops before it reports an outcome shows "Failure".
      uint32_t result = kWasteClearingFailed;
      ClearSlitterWaste(kSeqAbortHostPump, &result);
      g_cLcd.WriteLine(result == kWasteCleared ? "Complete        "
                       : result == kWasteLeft  ? "Waste In Slitter"
                                               : "Failure         ");
    } else {
      g_cLcd.WriteLine("Canceled.       ");
    }
    // Keeps the outcome readable for a second before the menu draws over it.
    SeqWaitMs(kResultShowMs, kSeqAbortHostPump);
  }
}

// Shows one word at a time. Plus and Minus step through the words and wrap at both ends, Enter
// switches the number base, and Clear leaves.
void MenuLogDatas() {
  uint32_t index = 0;
  bool hex = false;
  for (;;) {
    char text[32];
    if (hex) {
      std::snprintf(text, sizeof text, "%03d:    %08x", static_cast<int>(index),
                    static_cast<unsigned>(g_aulLogData[index]));
    } else {
      // The decimal form reads the word as signed: 0xFFFFFFFF shows as -1. Long values run past
      // the 16 characters of the line, hence the larger buffer.
      std::snprintf(text, sizeof text, "%03d:    %8d", static_cast<int>(index), static_cast<int>(g_aulLogData[index]));
    }
    ShowPanelLine("%s", text);
    switch (WaitPanelKey()) {
      case kKeyEnter: hex = !hex; break;
      case kKeyPlus: index = (index + 1) % kLogDataWords; break;
      // Adding the length less one steps back without taking the unsigned index below zero: from 0
      // it goes to 255.
      case kKeyMinus: index = (index + kLogDataWords - 1) % kLogDataWords; break;
      case kKeyClear: return;
      default: break;
    }
  }
}

void MenuTestPrint() {}

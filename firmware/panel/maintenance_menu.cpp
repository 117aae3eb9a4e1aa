/*
 * Runs the maintenance menu as nodes, each pairing a label table with handlers and driven through
 * RunNode. An item handler takes no argument: it asks GetMenuItemNo which entry was chosen and
 * branches on the number, so label order and branch order must agree. The screens behind the items
 * loop on WaitPanelKey. The parameter resets ask twice and, once confirmed, end in an erase that
 * never returns to the menu. Tables and branches for the slitter depend on the build, which shifts
 * the numbers of the items after the counters.
 */
#include "firmware/panel/maintenance_menu.h"

#include "firmware/core/counter.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/event_states.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/core/tone_curve.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/slit_waste.h"
#include "firmware/panel/menu_texts.h"
#include "firmware/panel/model_labels.h"
#include "firmware/panel/service_menus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kCounterBase = 10;

// Row order is the item number that MaintenanceItem decodes: the total counter, then the counters
// in the order of kMaintenanceResetCounters, then the rows of its enum. A row moved or added here
// needs the same change there.
constexpr SLabelRow kMaintenanceLabelRows[] = {
    {"Total Counter   "},
    {"MntPrintCounter "},
    {"Head Counter    "},
    {"Cut Counter     "},
    {"L-Slitter Slit  ", kOnly5360},
    {"R-Slitter Slit  ", kOnly5360},
    {"L-Slitter Moved ", kOnly5360},
    {"R-Slitter Moved ", kOnly5360},
    {"SlittrPinchCount", kOnly5360},
    {"Slit Waste      ", kOnly5360},
    {"PanoramicError  ", kOnly5360},
    {"Serial Number   "},
    {"Model Number    "},
    {"Tone Table Reset"},
    {"Parameter Reset "},
};
// Checks the number of rows only; two swapped rows would still build and open each other's
// screens.
static_assert(RowsInThisBuild(kMaintenanceLabelRows) == kMaintenanceItems, "maintenance items of this build");
FW_RAM SMenuLabels<kMaintenanceItems> g_sMaintenanceLabels =
    LabelsOfThisBuild<kMaintenanceItems>(kMaintenanceLabelRows);
constexpr SLabelRow kModelLabelRows[] = {{"Model : 5310    ", kOnly5310}, {"Model : 5360    ", kOnly5360}};
FW_RAM SMenuLabels<1> g_sModelLabels = LabelsOfThisBuild<1>(kModelLabelRows);
constexpr uint32_t kParameterResetItems = 2;
FW_RAM SMenuLabels<kParameterResetItems> g_sParameterResetLabels = {{
                                                                        "Main PCB        ",
                                                                        "EEPROM          ",
                                                                    },
                                                                    {}};

void DoNothing() {}

constexpr SMenuHandlers<kMaintenanceItems> kMaintenanceHandlers =
    UniformHandlers<kMaintenanceItems>(SelectFirstMenuItem, MaintenanceItem);
// The model node only displays its label, so choosing the item has nothing to run.
constexpr SMenuHandlers<1> kModelHandlers = UniformHandlers<1>(SelectFirstMenuItem, DoNothing);
constexpr SMenuHandlers<kParameterResetItems> kParameterResetHandlers =
    UniformHandlers<kParameterResetItems>(SelectFirstMenuItem, ParameterResetItem);

// The slit waste's node, opened only where there is a slitter.
constexpr uint32_t kSlitWasteItems = 4;
// In a build without a slitter the sole use sits in a discarded if constexpr branch, hence
// maybe_unused.
[[maybe_unused]] FW_RAM SMenuLabels<kSlitWasteItems> g_sSlitWasteLabels = {{
                                                                               "Counter         ",
                                                                               "RF Tag UID      ",
                                                                               "Error Enable    ",
                                                                               "Error Threshold ",
                                                                           },
                                                                           {}};
constexpr SMenuHandlers<kSlitWasteItems> kSlitWasteHandlers =
    UniformHandlers<kSlitWasteItems>(SelectFirstMenuItem, SlitWasteItem);

const char kBlankLine[] = "                ";

// A blank line while a stored value settles, the host served around the
// pause.
void PauseBlank() {
  g_cLcd.WriteLine(kBlankLine);
  PumpHostChannel();
  WaitMs(200);
  PumpHostChannel();
}

// Enter alone confirms; any other key, Clear included, counts as a refusal.
bool ConfirmedWith(const char* prompt) {
  g_cLcd.WriteLine(prompt);
  return WaitPanelKey() == kKeyEnter;
}

// The EEPROM part erased to 0xFF (its header then asks for the defaults)
// and the printer left as an error until it is switched off.
[[noreturn]] void EraseEepromPart(uint32_t device, const char* replace_text) {
  g_cLcd.WriteLine("Erasing ...     ");
  SeqWaitMs(100, kSeqAbortHostPump);
  // EraseAll takes no device, so the selection has to come first.
  g_cEepromMng.SelectDevice(device);
  g_cEepromMng.EraseAll();
  SetStatusItem(kStatusItemPrinterStatus, 0x11, 1);
  // The two texts alternate every 500 ms and no key is read, so the caller never gets control
  // back.
  for (;;) {
    g_cLcd.WriteLine("Turn off power  ");
    SeqWaitMs(500, kSeqAbortHostPump);
    g_cLcd.WriteLine(replace_text);
    SeqWaitMs(500, kSeqAbortHostPump);
  }
}

void ShowCounterAndWait() {
  CounterByNumber(kCounterTotal)->Show(kCounterBase);
  WaitAnyKey();
}

// Takes items from 2 up to the last counter item; item 4, for example, gives index 2, the cut
// counter. The status counters are refreshed whether or not the screen reset anything.
void ResetCounterScreen(uint32_t item) {
  CounterByNumber(kMaintenanceResetCounters[item - 2])->ShowResetScreen(kCounterBase);
  RefreshStatusCounters();
}

}  // namespace

void MenuMaintenance() { RunNode(g_sMaintenanceLabels, kMaintenanceHandlers); }

void MaintenanceItem() {
  constexpr uint32_t kCounterItems = kMaintenanceResetCounterCount;
  const uint32_t item = GetMenuItemNo();
  if (item == 1) {
    ShowCounterAndWait();
    return;
  }
  // With a slitter the eight counters take items 2 to 9; without one the three take items 2 to 4.
  if (item >= 2 && item < 2 + kCounterItems) {
    ResetCounterScreen(item);
    return;
  }
  // The items after the counters, in node order.
  // The items after the counters, in node order (the slit waste and the
  // panorama error switch only with the slitter).
  constexpr uint32_t kFirst = kHasSlitter ? 0 : 2;
  // Must follow the label rows after the counters, because the switch below matches by position.
  enum : uint32_t {
    kSlitWaste,
    kPanoramicError,
    kSerialNumber,
    kModelNumber,
    kToneTableReset,
    kParameterReset,
  };
  // With a slitter item 10 gives 10 - 2 - 8 + 0 = 0, the slit waste. Without one item 5 gives 5 -
  // 2 - 3 + 2 = 2, the serial number, skipping the two slitter cases. Item 0 wraps to a huge
  // unsigned value and falls to the default.
  switch (item - 2 - kCounterItems + kFirst) {
    case kSlitWaste:
      if constexpr (kHasSlitter) RunNode(g_sSlitWasteLabels, kSlitWasteHandlers);
      break;
    case kPanoramicError:
      if constexpr (kHasSlitter) EditErrorSwitch(SettingByNumber(kSettingPanoramaError));
      break;
    case kSerialNumber: ShowSerialNumber(); break;
    case kModelNumber: RunNode(g_sModelLabels, kModelHandlers); break;
    case kToneTableReset: ResetToneTables(); break;
    case kParameterReset: RunNode(g_sParameterResetLabels, kParameterResetHandlers); break;
    default: break;
  }
}

void ShowSerialNumber() {
  char line[kMenuLabelSize] = "S/N:            ";
  GetSerialNumber(line + 8);
  // The number is written from column 8 on; this terminator keeps the text to one panel line.
  line[kPanelLineLength] = '\0';
  g_cLcd.WriteLine(line);
  WaitAnyKey();
}

// Every curve back to its default in flash, and its print buffer loaded
// from there.
void ResetToneTables() {
  if (!ConfirmedWith("RESET ?         ")) return;
  g_cLcd.WriteLine("ToneCurve reset ");
  for (uint32_t index = 0; index < kToneCurves; ++index) {
    // The flash default has to be restored before the copy below, or the print buffer would take
    // the old curve.
    ResetToneCurve(index);
    uint32_t address = 0;
    // A curve whose address lookup fails is skipped, its buffer left as it was, and the loop goes
    // on with the next.
    if (GetToneCurveAddress(kToneCurveSourceFlash, index, &address) == 0) CopyToneCurveToBuffer(index, address);
  }
}

void EditErrorSwitch(CSettingValue* setting) {
  int32_t value = 0;
  setting->Get(&value);
  // Works on a local copy: any nonzero value shows as enabled, toggles stay unsaved until Enter,
  // and leaving drops them. Enter stores exactly 0 or 1 and stays in the editor.
  bool on = value != 0;
  for (;;) {
    g_cLcd.WriteLine(on ? "Error: Enabled  " : "Error: Disabled ");
    const uint32_t key = WaitPanelKey();
    if (key == kKeyMenu) {
      on = !on;
    } else if (key == kKeyEnter) {
      setting->Set(on ? 1 : 0);
      PauseBlank();
    } else {
      return;
    }
  }
}

void ParameterResetItem() {
  const uint32_t item = GetMenuItemNo();
  // The branch below treats whatever is not item 1 as the EEPROM, so other numbers must be turned
  // away here before they can lead to an erase.
  if (item == 0 || item > kParameterResetItems) return;
  if (!ConfirmedWith("Reset ?         ")) return;
  if (item == 1) {
    // Second confirmation, this time naming the part; refusing either one returns with nothing
    // erased.
    if (ConfirmedWith("Reset Main PCB ?")) EraseEepromPart(kEepromDeviceMainPcb, "and replace PCB.");
  } else {
    if (ConfirmedWith("Reset EEPROM ?  ")) EraseEepromPart(kEepromDeviceEeprom, "and replace EEP.");
  }
}

void ShowSlitWasteCounter() {
  // The zeros are what a build without a slitter would show. The format fills 16 columns: parts 12
  // and 5 give "Counter:   12.05", the zero padding keeping five hundredths from reading as five
  // tenths.
  uint32_t integer_part = 0, hundredths = 0;
  if constexpr (kHasSlitter) g_cSlitWaste.GetCounters(&integer_part, &hundredths);
  ShowPanelLine("Counter:%5lu.%02lu", static_cast<unsigned long>(integer_part), static_cast<unsigned long>(hundredths));
}

void ShowTagUid() {
  constexpr uint32_t kUidBytes = 6;
  uint8_t uid[kUidBytes] = {};
  EepParamAt(kEepSlotRibbonTagUid)->Read(uid);
  syslog(LOG_EMERG, "sizeof(pucUid): %d", static_cast<int>(kUidBytes));
  // Bytes are printed from last to first, so 01 02 03 04 05 06 in storage reads
  // "UID:060504030201", exactly 16 characters.
  ShowPanelLine("UID:%02X%02X%02X%02X%02X%02X", uid[5], uid[4], uid[3], uid[2], uid[1], uid[0]);
  WaitAnyKey();
}

namespace {

void ClearSlitWaste() {
  if constexpr (kHasSlitter) {
    g_cSlitWaste.Clear();
    PauseBlank();
    RefreshStatusCounters();
    // Only a printer standing in the tray-full state is sent the action; clearing the waste in
    // another state changes the counters alone.
    if (IsCurrentState(kStateTrimTrayFull)) CEventMng::RequestAction(kActionRibbonInitial);
  }
}

// Clear is the only way out. Other keys, a refused reset and a finished one all come back to a
// freshly read counter.
void SlitWasteCounterScreen() {
  for (;;) {
    ShowSlitWasteCounter();
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) return;
    if (key == kKeyEnter && ConfirmedWith("RESET ?         ")) ClearSlitWaste();
  }
}

}  // namespace

void SlitWasteItem() {
  // Case numbers follow the order of g_sSlitWasteLabels.
  switch (GetMenuItemNo()) {
    case 1: SlitWasteCounterScreen(); break;
    case 2: ShowTagUid(); break;
    case 3: EditErrorSwitch(SettingByNumber(kSettingWasteCheck)); break;
    case 4: SettingByNumber(kSettingWasteThreshold)->EditDecimal(); break;
    default: break;
  }
}

// The MAINTENANCE menu worked through its keys on the simulated board: its
// nodes, the counters and settings its items reach, the tone-curve reset,
// the slit-waste screens and the EEPROM part resets that end in the
// power-off prompt.
#include "firmware/panel/maintenance_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/program_image.h"
#include "firmware/core/status_items.h"
#include "firmware/core/tone_curve.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/time_base.h"
#include "firmware/panel/service_menus.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/panel/menu_walk.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/panel_screen.h"

namespace {

using fwtest::DefaultToneCurve;
using fwtest::kRawAdvance;
using fwtest::kRawClear;
using fwtest::kRawEnter;
using fwtest::kRawMenu;
using fwtest::PanelScreen;
using menutest::ExpectNodeWalk;
using menutest::GoToItem;

// The labels stand in menu order and are padded to 16 characters, since they are compared with the
// whole panel line. Items count from 1, so item n is kLabels[n - 1]. A new menu item has to be
// added at its own place here and in the count below.
const std::vector<std::string> kLabels = {
    "Total Counter   ", "MntPrintCounter ", "Head Counter    ", "Cut Counter     ",
#if !MODEL_5310
    "L-Slitter Slit  ", "R-Slitter Slit  ", "L-Slitter Moved ", "R-Slitter Moved ",
    "SlittrPinchCount", "Slit Waste      ", "PanoramicError  ",
#endif
    "Serial Number   ", "Model Number    ", "Tone Table Reset", "Parameter Reset ",
};
constexpr uint32_t kMaintenanceItems = kModel5310 ? 8 : 15;
// Counted back from the end because the last four items are common to both models while the
// slitter items before them are not. The serial number is item 15 - 3 = 12 with the slitter and 8
// - 3 = 5 without it.
constexpr uint32_t kSerialItem = kMaintenanceItems - 3;
constexpr uint32_t kModelItem = kMaintenanceItems - 2;
constexpr uint32_t kToneItem = kMaintenanceItems - 1;
constexpr uint32_t kResetItem = kMaintenanceItems;

// Walks the top menu, then opens each node that has items of its own and walks that too. Clear
// must come back to the item the node was opened from.
TEST(MaintenanceMenu, EveryNodeShowsItsItemsInOrderAndWraps) {
  // Stops the test at once on a mismatch, because the later steps index kLabels by these item
  // numbers.
  ASSERT_EQ(kLabels.size(), kMaintenanceItems);
  PanelScreen screen([] { MenuMaintenance(); });
  ExpectNodeWalk(screen, kLabels);
  // The item the menu stands on. It is carried from one node to the next, as the menu keeps its
  // place when a node is closed.
  uint32_t at = 1;
  struct Node {
    uint32_t item;
    std::vector<std::string> labels;
  };
  const std::vector<Node> nodes = {
#if !MODEL_5310
    {10, {"Counter         ", "RF Tag UID      ", "Error Enable    ", "Error Threshold "}},
#endif
    {kModelItem, {kModel5310 ? "Model : 5310    " : "Model : 5360    "}},
    {kResetItem, {"Main PCB        ", "EEPROM          "}},
  };
  for (const Node& node : nodes) {
    menutest::MoveToItem(screen, kLabels, at, node.item);
    at = node.item;
    screen.Press(kRawEnter);
    ExpectNodeWalk(screen, node.labels);
    screen.Press(kRawClear);
    EXPECT_EQ(screen.Line(), kLabels[node.item - 1]);
  }
  // The model number only shows.
  menutest::MoveToItem(screen, kLabels, at, kModelItem);
  // The first Enter opens the model line and the second must leave it unchanged. Of the two Clears
  // that follow, one closes the line and the other the menu.
  screen.Press(kRawEnter);
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), kModel5310 ? "Model : 5310    " : "Model : 5360    ");
  screen.Press(kRawClear);
  screen.Press(kRawClear);
  EXPECT_TRUE(screen.Left());
}

// The counter items show the counters of their names; the settings are the
// ones the items are described with.
TEST(MaintenanceMenu, ItemsReachTheCountersAndSettingsOfTheirNames) {
  // Short names in the order of kMaintenanceResetCounters, whose first entry belongs to item 2;
  // hence counters[item - 2]. The loop is bounded by the reset list, so this array needs at least
  // as many names as that list has entries.
  const char* const counters[] = {"Mainte", "Head", "Cut", "L-Slit", "R-Slit", "L-Move", "R-Move", "S-Pinch"};
  PanelScreen screen([] { MenuMaintenance(); });
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line().substr(0, 5), "Total");
  // On the total counter a second Enter goes back to the item, while the counters in the loop are
  // left with Clear.
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), kLabels[0]);
  uint32_t item = 2;
  for (uint32_t number : kMaintenanceResetCounters) {
    SCOPED_TRACE(kLabels[item - 1]);
    // A result of 0 means that the label begins with the short name, not merely that it contains
    // it.
    EXPECT_EQ(std::string(CounterByNumber(number)->GetLabel()).find(counters[item - 2]), 0u);
    // Menu steps to the next item, which keeps the panel in step with the item variable.
    screen.Press(kRawMenu);
    screen.Press(kRawEnter);
    // The space after the name is compared too, so for "Cut" the first four characters must be
    // "Cut " and a longer word with the same start does not pass.
    EXPECT_EQ(screen.Line().substr(0, std::strlen(counters[item - 2]) + 1), std::string(counters[item - 2]) + " ");
    screen.Press(kRawClear);
    EXPECT_EQ(screen.Line(), kLabels[item - 1]);
    ++item;
  }
#if !MODEL_5310
  struct Expected {
    uint32_t number;
    const char* label;
    int32_t min, max, default_value;
  };
  // The two flags allow 0 and 1 and start switched off; the threshold accepts 0 to 9999 and starts
  // at 375.
  for (const Expected& e : {Expected{kSettingWasteCheck, "Error:          ", 0, 1, 0},
                            Expected{kSettingWasteThreshold, "Threshold:      ", 0, 9999, 375},
                            Expected{kSettingPanoramaError, "PanoErrFlag:    ", 0, 1, 0}}) {
    CSettingValue* setting = SettingByNumber(e.number);
    int32_t min = 0, max = 0, default_value = 0;
    setting->GetMin(&min);
    setting->GetMax(&max);
    setting->GetDefault(&default_value);
    EXPECT_STREQ(setting->GetLabel(), e.label);
    EXPECT_EQ(min, e.min) << e.label;
    EXPECT_EQ(max, e.max) << e.label;
    EXPECT_EQ(default_value, e.default_value) << e.label;
  }
#endif
}

TEST(MaintenanceMenu, SerialNumberShowsTheStoredText) {
  PanelScreen screen([] {
    // Copies as many bytes as the array holds, not as many as the text has. The literal is 9 bytes
    // with its terminator, so the array must not grow beyond that.
    std::memcpy(g_acPrinterSerialNo, "Y1234567", sizeof g_acPrinterSerialNo);
    MenuMaintenance();
  });
  GoToItem(screen, kLabels, kSerialItem);
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "S/N:    Y1234567");
  // Menu closes this screen as well, and it returns to the same item instead of moving to the
  // next.
  screen.Press(kRawMenu);
  EXPECT_EQ(screen.Line(), "Serial Number   ");
}

// Curve 5 replaced in flash and curve 17 in RAM only: Enter at the prompt
// brings every curve back to the default in flash and in RAM; any other
// key changes nothing.
TEST(MaintenanceMenu, ToneTableResetRestoresEveryCurveOnlyOnEnter) {
  struct Case {
    const char* what;
    uint32_t key;
    uint32_t changed_in_flash, changed_in_ram;
  };
  const Case cases[] = {{"Enter", kRawEnter, 0, 0}, {"Clear", kRawClear, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both counts start at 99 and are zeroed only after the menu has returned, so a job that never
    // gets to the counting fails for either key. They are declared before the screen because its
    // job writes to them by reference.
    uint32_t changed_in_flash = 99, changed_in_ram = 99;
    PanelScreen screen([&] {
      uint32_t spi = 0;
      spi_driver_open(&spi);
      LoadToneCurves();
      uint16_t* host_curve = static_cast<uint16_t*>(board::BusToHost(kDownloadBuffer, kToneCurveBytes));
      // A falling curve, 40000, 39999 and so on, placed in the download buffer as the source for
      // both replacements.
      for (uint32_t word = 0; word < kToneCurveWords; ++word) host_curve[word] = static_cast<uint16_t>(40000 - word);
      // This replaces curve 5 in RAM as well as in flash. With Clear the expected counts are
      // therefore 1 in flash, curve 5, and 2 in RAM, curves 5 and 17.
      ASSERT_EQ(DownloadToneCurve(5, 0), 0);
      ASSERT_EQ(UploadToneCurve(17, 0), 0);
      MenuMaintenance();
      changed_in_flash = changed_in_ram = 0;
      std::vector<uint16_t> curve(kToneCurveWords);
      for (uint32_t index = 0; index < kToneCurves; ++index) {
        ReadToneCurve(kToneCurveSourceFlash, index, curve.data());
        // Each comparison adds 0 or 1, so the sums are numbers of curves that differ from the
        // default, not of words.
        changed_in_flash += curve != DefaultToneCurve();
        ReadToneCurve(kToneCurveSourceRam, index, curve.data());
        changed_in_ram += curve != DefaultToneCurve();
      }
    });
    GoToItem(screen, kLabels, kToneItem);
    screen.Press(kRawEnter);
    EXPECT_EQ(screen.Line(), "RESET ?         ");
    screen.Press(c.key);
    // Gives the reset ample simulated time to finish. The result is not checked because the menu
    // is still open at this point.
    screen.bench().RunMore(120 * vcpu::kSecond);
    EXPECT_EQ(screen.Line(), "Tone Table Reset");
    screen.Press(kRawClear);
    // The job counts the curves after the menu has closed, so the counts below are valid only once
    // it has ended.
    ASSERT_TRUE(screen.Left());
    EXPECT_EQ(changed_in_flash, c.changed_in_flash);
    EXPECT_EQ(changed_in_ram, c.changed_in_ram);
  }
}

// The part is erased to 0xFF, the printer reports an error, and line 1
// asks for the power-off by turns for as long as the printer runs.
TEST(MaintenanceMenu, PartResetErasesThePartAndAsksForPowerOff) {
  struct Case {
    const char* what;
    bool main_pcb;
    const char* confirm;
    const char* replace;
  };
  const Case cases[] = {{"Main PCB", true, "Reset Main PCB ?", "and replace PCB."},
                        {"EEPROM", false, "Reset EEPROM ?  ", "and replace EEP."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanelScreen screen([] {
      g_cUsTimeBase.InitUsTimer();  // as start-up leaves it: the waits of the prompt run on it
      MenuMaintenance();
    });
    // The part that was not chosen is looked at too, to catch a reset that erases both.
    board::MicrowireBus& eeproms = screen.bench().board().eeproms();
    board::MicrowireEeprom& erased = c.main_pcb ? eeproms.main_pcb() : eeproms.eeprom();
    board::MicrowireEeprom& kept = c.main_pcb ? eeproms.eeprom() : eeproms.main_pcb();
    GoToItem(screen, kLabels, kResetItem);
    screen.Press(kRawEnter);
    // The node opens on Main PCB; EEPROM is one step further.
    if (!c.main_pcb) screen.Press(kRawMenu);
    screen.Press(kRawEnter);
    EXPECT_EQ(screen.Line(), "Reset ?         ");
    screen.Press(kRawEnter);
    EXPECT_EQ(screen.Line(), c.confirm);
    // The key is set directly and only 50 ms are run, so that the test looks at the panel while
    // the erase is still going on. The 20 s after that let it finish.
    g_cKeyMng.SetRawKey(kRawEnter);
    screen.bench().RunMore(50 * vcpu::kMilli);
    EXPECT_EQ(screen.Line(), "Erasing ...     ");
    screen.bench().RunMore(20 * vcpu::kSecond);
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x11u);
    std::set<std::string> shown;
    // Eight looks 250 ms apart cover two seconds of the alternating prompt. The set drops repeats
    // and order, so the test needs both texts to appear and no third one, whatever the phase at
    // the start.
    for (int i = 0; i < 8; ++i) {
      screen.bench().RunMore(250 * vcpu::kMilli);
      shown.insert(screen.Line());
    }
    EXPECT_EQ(shown, (std::set<std::string>{"Turn off power  ", c.replace}));
    // Clear must not lead out of the prompt, so the job is still running when the screen object
    // goes away.
    screen.Press(kRawClear);
    EXPECT_FALSE(screen.Left());
    uint32_t erased_bytes = 0, kept_erased_bytes = 0;
    for (uint32_t address = 0; address < erased.size(); ++address) erased_bytes += erased.Byte(address) == 0xFF;
    for (uint32_t address = 0; address < kept.size(); ++address) kept_erased_bytes += kept.Byte(address) == 0xFF;
    EXPECT_EQ(erased_bytes, erased.size());
    // The kept part may hold some 0xFF bytes of its own; it is enough that at least one byte
    // differs.
    EXPECT_LT(kept_erased_bytes, kept.size());
  }
}

#if !MODEL_5310
// Menu toggles the switch; only Enter stores, and the screen stays.
TEST(MaintenanceMenu, ErrorSwitchStoresOnlyOnEnter) {
  PanelScreen screen([] { MenuMaintenance(); });
  GoToItem(screen, kLabels, 10);
  screen.Press(kRawEnter);
  // Two steps from Counter, past the RF tag item, to Error Enable.
  screen.Press(kRawMenu);
  screen.Press(kRawMenu);
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "Error: Disabled ");
  screen.Press(kRawMenu);
  EXPECT_EQ(screen.Line(), "Error: Enabled  ");
  // The second toggle brings the switch back to Disabled before Clear closes the screen, and the
  // stored value is still 0.
  screen.Press(kRawMenu);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Error Enable    ");
  EXPECT_EQ(SettingValue(kSettingWasteCheck), 0);

  // Opened again, the switch goes once to Enabled and Enter stores 1. The line does not change on
  // Enter, so a Clear is needed to get back to the item.
  screen.Press(kRawEnter);
  screen.Press(kRawMenu);
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "Error: Enabled  ");
  EXPECT_EQ(SettingValue(kSettingWasteCheck), 1);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Error Enable    ");
}

// The counter screen stays through Enter and Clear at its prompt; a second
// Enter clears both counters; only Clear on the counter leaves.
TEST(MaintenanceMenu, SlitWasteCounterScreen) {
  PanelScreen screen([] {
    // The counter is kept as two values, the whole part and the hundredths: 12 and 34 show as
    // 12.34. They are set inside the job, before the menu opens.
    CounterByNumber(kCounterWasteInteger)->Set(12);
    CounterByNumber(kCounterWasteDecimal)->Set(34);
    MenuMaintenance();
  });
  GoToItem(screen, kLabels, 10);
  screen.Press(kRawEnter);
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "Counter:   12.34");
  // The second round shows that a cancelled prompt leaves the screen usable and the value
  // unchanged.
  for (int round = 0; round < 2; ++round) {
    screen.Press(kRawEnter);
    EXPECT_EQ(screen.Line(), "RESET ?         ");
    screen.Press(kRawClear);
    EXPECT_EQ(screen.Line(), "Counter:   12.34");
  }
  screen.Press(kRawEnter);
  screen.Press(kRawEnter);
  // Both parts have to be cleared: with only the whole part reset the line would read 0.34.
  EXPECT_EQ(screen.Line(), "Counter:    0.00");
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Counter         ");
}
#endif

}  // namespace

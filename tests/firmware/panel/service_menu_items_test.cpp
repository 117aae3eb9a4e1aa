// What the items of the DIAGNOSTICS, DENSITY SETUP, PRINT PARAM SET and
// MECHA PARAM SET menus do: the settings each one edits, the density editor,
// the on/off choices, the work that follows an edit, and the test screens
// on the simulated mechanism.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/hostif/print_size_table.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/panel/menu_items.h"
#include "firmware/panel/service_menus.h"
#include "tests/firmware/panel/menu_walk.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/panel_screen.h"

namespace {

using board::Mechanics;
using fwtest::kRawAdvance;
using fwtest::kRawClear;
using fwtest::kRawEnter;
using fwtest::kRawMenu;
using fwtest::kRawMinus;
using fwtest::kRawPlus;
using Part = Mechanics::Part;
using menutest::DiagItem;
using menutest::Keys;
using menutest::OpenItem;

// Sends the keys in order, so a whole OpenItem path can be given as one call and the steps of a
// test stay readable.
void Press(fwtest::PanelScreen& screen, const Keys& keys) {
  for (uint32_t raw : keys) screen.Press(raw);
}

// ---- the settings behind the items ----

struct Setting {
  // Written without trailing blanks, because the firmware's label is trimmed before the
  // comparison.
  const char* label;
  int32_t min, max, default_value;
};
struct Item {
  std::vector<Setting> settings;  // none: the item opens a node or runs an action
};
struct Node {
  // Compared as it stands, so the padding blanks up to 16 characters belong to the expected text.
  const char* label;
  std::vector<Item> items;
};

// For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
// is an empty string and not an exception.
std::string Trimmed(const char* text) {
  std::string s = text;
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Holds a firmware table, which ends at a null label, against the expected nodes. Nodes, items and
// settings are matched by position, so a swapped pair fails just as a missing one does.
void ExpectNodes(const SSettingNode* nodes, const std::vector<Node>& expected) {
  size_t count = 0;
  while (nodes[count].pcLabel != nullptr) ++count;
  // The loop below indexes both tables with the same n, so a differing count must end the function
  // here. The ASSERT leaves only this function; the caller goes on to its next table.
  ASSERT_EQ(count, expected.size());
  for (size_t n = 0; n < count; ++n) {
    SCOPED_TRACE(nodes[n].pcLabel);
    EXPECT_STREQ(nodes[n].pcLabel, expected[n].label);
    // Guards the item index in the same way: pItems must not be read past the count that the
    // firmware gives.
    ASSERT_EQ(nodes[n].ulCount, expected[n].items.size());
    for (size_t i = 0; i < expected[n].items.size(); ++i) {
      const SSettingItem& item = nodes[n].pItems[i];
      const std::vector<Setting>& settings = expected[n].items[i].settings;
      // Ties the kind to the settings in both directions: an item without settings must be kRun,
      // and one with settings must not be.
      EXPECT_EQ(item.eKind == ESettingItemKind::kRun, settings.empty()) << "item " << i + 1;
      // An item has four setting slots, and those it does not use must hold 0. A Ramp3 item fills
      // slots 0 to 2, so slot 3 is checked for 0.
      for (size_t s = 0; s < 4; ++s) {
        if (s >= settings.size()) {
          EXPECT_EQ(item.ausSettings[s], 0) << "item " << i + 1;
          continue;
        }
        const CSettingValue* setting = SettingByNumber(item.ausSettings[s]);
        // A number without a setting has to stop the check here, since the pointer is used right
        // below.
        ASSERT_NE(setting, nullptr) << "item " << i + 1;
        int32_t min = 0, max = 0, default_value = 0;
        setting->GetMin(&min);
        setting->GetMax(&max);
        setting->GetDefault(&default_value);
        EXPECT_EQ(Trimmed(setting->GetLabel()), settings[s].label) << "item " << i + 1;
        EXPECT_EQ(min, settings[s].min) << settings[s].label;
        EXPECT_EQ(max, settings[s].max) << settings[s].label;
        EXPECT_EQ(default_value, settings[s].default_value) << settings[s].label;
      }
    }
  }
}

// Uses all four slots of an item, with separate times for up and down. The ranges are the same for
// each such table; only the defaults differ.
Item Ramp4(int32_t min_pps, int32_t max_pps, int32_t up, int32_t down) {
  return {{{"Min PPS:", 0, 10000, min_pps},
           {"Max PPS:", 0, 20000, max_pps},
           {"Up Time:", 0, 1000, up},
           {"Down Time:", 0, 1000, down}}};
}
// One time serves both directions, so the fourth slot stays empty. max_floor is the lowest "Max
// PPS" the setting accepts; just the first of these tables raises it, to 1200.
Item Ramp3(int32_t min_pps, int32_t max_pps, int32_t updown, int32_t max_floor = 100) {
  return {{{"Min PPS", 100, 1000, min_pps}, {"Max PPS", max_floor, 20000, max_pps}, {"UpDown[ms]", 50, 1000, updown}}};
}
Item Percent(const char* label, int32_t default_value) { return {{{label, 0, 100, default_value}}}; }

// Builds the expected nodes for the model under test, then compares them with the firmware's two
// tables. Since the comparison goes by position, the order in which the model's own items are
// pushed below is part of the expectation.
TEST(ServiceMenuSettings, EveryItemEditsTheSettingsOfItsLabel) {
  const Item run{};
  // The default depends on the model: 0 on the 5310 and 4 on the 5360.
  const Item offset_sensor = {{{"Sensor", -24, 24, kModel5310 ? 0 : 4}}};
  // The two slit offsets follow "Side" on the 5360, which makes five items there against three on
  // the 5310.
  std::vector<Item> offsets = {{{{"Top", -24, 24, 0}}}, offset_sensor, {{{"Side", -38, 38, 0}}}};
  std::vector<Item> slices = {{{{"End", 0, 255, 113}}}, {{{"Position", 0, 255, 113}}}};
  if (kModel5310) {
    slices.push_back({{{"Barcode", 0, 255, 128}}});
  } else {
    offsets.push_back({{{"L-Slit[dots]", -128, 127, 0}}});
    offsets.push_back({{{"R-Slit[dots]", -128, 127, 0}}});
    slices.push_back({{{"SlitterIn", 0, 255, 113}}});
    slices.push_back({{{"SlitterOut", 0, 255, 113}}});
  }
  // Pushed after the model's own sensors because it is last on both: item 4 behind "Barcode" on
  // the 5310, item 5 behind the two slitter sensors on the 5360.
  slices.push_back({{{"RibbonColor", 0, 255, 128}}});
  const Item skew_cycle = {{{"Cycle:", 0, 999, 2}}};
  std::vector<Item> skew = {{{{"DegreeX100:", 1000, 36000, 6572}}}, {{{"SkewCorrNum:", 0, 10, 6}}}, skew_cycle};
  // The four tables here exist on both models; the 5360 adds ten more below, 14 in all.
  std::vector<Item> ramps = {Ramp4(700, 8000, 200, 250), Ramp4(700, 8000, 250, 250), Ramp4(700, 9000, 250, 250),
                             Ramp4(700, 9000, 250, 250)};
  // The place in this list is the item number that the tests below open: item 3 is the steps per
  // line, item 8 the dummy lines and item 11 the ramp tables, each a run item here.
  std::vector<Item> mecha = {
      run, run, run, run, run, run, {{{"Wait[mSec]", 0, 5000, 0}}}, run, {{{"DegreeX100:", 1000, 36000, 4500}}},
      run, run};
  if (!kModel5310) {
    skew.insert(skew.end(),
                {{{{"Degrees", 0, 720, 90}}}, {{{"On(1)/Off(0)", 0, 1, 1}}}, {{{"On(1)/Off(0)", 0, 1, 1}}}});
    ramps.insert(ramps.end(),
                 {Ramp3(700, 5024, 150, 1200), Ramp3(890, 6400, 149), Ramp3(890, 8000, 250), Ramp3(890, 8000, 149),
                  Ramp3(700, 5024, 150), Ramp3(700, 2000, 150), Ramp3(890, 2200, 150), Ramp4(700, 3000, 200, 250),
                  Ramp4(700, 3000, 250, 250), Ramp4(700, 3000, 250, 250)});
    mecha.push_back(run);
  }
  // Has to come after the 5360's three extra skew items: it is item 7 there and item 4 on the
  // 5310.
  skew.push_back({{{"FirstPU", 0, 65535, 60}}});
  mecha.push_back({{{"ChadCountToCut:", 1, 4, 2}}});
  // On the 5360 this run item is number 14, behind the chad count at 13; the knock control test
  // enters through it.
  if (!kModel5310) mecha.push_back(run);
  mecha.push_back({{{"ExtendLine", 0, 30, 12}}});
  mecha.push_back({{{"ProcessLine", -1, 30, 18}}});

  std::vector<Node> param_nodes = {
      {"PRINT PARAM SET ",
       {{{{"Matte Gloss", 0, 255, 105}}},
        {{{"Degloss B", 0, 255, 195}}},
        {{{"Degloss W", 0, 255, 205}}},
        run,
        run,
        run,
        run}},
      {"THV Setting     ", {{{{"Head Resistance", 4365, 5610, 5100}}}, run}},
      {"TProtect Setting",
       {{{{"TProtect On", 0, 256, 73}}},
        {{{"TProtect Off", 0, 256, 73}}},
        {{{"TProtectOn2", 0, 256, 58}}},
        {{{"TProtectOff2", 0, 256, 58}}},
        {{{"TProtectL Lv", 0, 256, 73}}}}},
      {"Preheat Param   ",
       {{{{"Preheat On", -1, 255, -1}}},
        {{{"Preheat Off", -1, 255, -1}}},
        {{{"Preheat On", -1, 255, -1}}},
        {{{"Preheat Off", -1, 255, -1}}},
        {{{"Preheat Keep", -1, 120, -1}}},
        {{{"Counterx100", 0, 1200, 600}}},
        run,
        run}},
      {"MECHA PARAM SET ", mecha},
      {"Offset          ", offsets},
      {"Sensor Slice Lv ", slices},
      {"RbnTension Dst  ",
       {{{{"Tnsion x10", 0, 200, 80}}},
        {{{"Tnsion x10", 0, 200, 50}}},
        {{{"Tnsion x10", 0, 200, 50}}},
        {{{"Tnsion x10", 0, 200, 50}}}}},
      {"Ribbon Duty Dst ",
       {Percent("RollUp Ds[%]", 80), Percent("RollBackD[%]", 40), Percent("TenSlackD[%]", 50),
        Percent("Initial D[%]", 60), Percent("Calib Ds[%]", 60), Percent("Print Y D[%]", 0), Percent("Print M D[%]", 0),
        Percent("Print C D[%]", 0), Percent("Print O D[%]", 0), Percent("TenGuideD[%]", 0)}},
      {"Ribbon Duty Src ",
       {Percent("RollUp Sr[%]", 0), Percent("RollBackS[%]", 90), Percent("TenSlackS[%]", 50),
        Percent("Initial S[%]", 0), Percent("Calib Sr[%]", 0), Percent("Print Y S[%]", 0), Percent("Print M S[%]", 0),
        Percent("Print C S[%]", 0), Percent("Print O S[%]", 0), Percent("TenGuideS[%]", 40)}},
      {"Dummy Line Set  ",
       {{{{"RDummyY[Line]", 0, 295, 112}}},
        {{{"RDummyM[Line]", 0, 295, 112}}},
        {{{"RDummyC[Line]", 0, 295, 112}}},
        {{{"RDummyL[Line]", 0, 295, 112}}}}},
      {"Skew Correction ", skew},
      {"RampupTableSetup", ramps},
  };
  // The 5360's slitter nodes stand behind the 13 common ones, so they are appended and not mixed
  // in.
  if (!kModel5310) {
    // The knock control has two groups of the same three labels. They differ in the default of
    // "Enabled", off in the first and on in the second, which would show a mix-up of the two.
    const Item enabled_off = {{{"Enabled", 0, 1, 0}}};
    const Item enabled_on = {{{"Enabled", 0, 1, 1}}};
    const Item knock_length = {{{"Len[line]", 300, 9999, 2250}}};
    const Item knock_cycle = {{{"Cycle[prints]", 1, 999, 1}}};
    const std::vector<Node> slitter_nodes = {
        {"SlitterMotorDuty", {{{{"Duty[%]:", 0, 100, 50}}}}},
        {"Page Cut Height ", {{{{"From[Line]", 0, 9999, 1000}}}, {{{"To[Line]", 0, 9999, 2500}}}}},
        {"Knock Control   ", {enabled_off, knock_length, knock_cycle, enabled_on, knock_length, knock_cycle}},
        {"Extra Feed      ", {enabled_off, {{{"Len[line]", 300, 9999, 600}}}}},
        {"Pause Control   ",
         {enabled_on,
          {{{"Distance[mm]", 1, 999, 65}}},
          {{{"Wait[ms]", 0, 9999, 500}}},
          {{{"Dist.Ex1[mm]", 1, 999, 55}}},
          {{{"Wait Ex1[ms]", 0, 9999, 500}}},
          {{{"Dist.Ex2[mm]", 1, 999, 65}}},
          {{{"Wait Ex2[ms]", 0, 9999, 250}}}}},
        {"RaiseSltrRollers", {enabled_off, {{{"Distance[mm]", 1, 999, 60}}}}},
    };
    param_nodes.insert(param_nodes.end(), slitter_nodes.begin(), slitter_nodes.end());
  }
  const std::vector<Node> diagnostics_nodes = {
      {"CutterDuty Setup",
       {{{{"Cut Duty 1st", 0, 100, 100}}},
        {{{"DutyWait 1st", 0, 300, 180}}},
        {{{"Cut Duty 2nd", 0, 100, 50}}},
        {{{"DutyWait 2nd", 0, 300, 300}}},
        {{{"Cut Duty 3rd", 0, 100, 50}}}}},
      {"Cutter Test Menu",
       {{{{"SW", 0, 1, 1}}},
        {{{"Duty [%]", 0, 100, 50}}},
        {{{"RtoL [msec]", 0, 1000, 100}}},
        {{{"LtoR [msec]", 0, 1000, 100}}},
        {{{"Wait [msec]", 0, 1000, 50}}},
        run,
        run,
        run}},
      {"Check ColrSensor",
       {{{{"Cycle R:", 0, 65535, 2344}, {"OnTime R:", 0, 65535, 2344}}},
        {{{"Cycle G:", 0, 65535, 2344}, {"OnTime G:", 0, 65535, 2344}}},
        {{{"Cycle B:", 0, 65535, 2344}, {"OnTime B:", 0, 65535, 2344}}}}},
  };
  // The tables are compared inside a task of the bench, where the firmware's settings can be
  // looked up. Asserting the result of Run keeps a run that failed from passing as a table without
  // differences.
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    ExpectNodes(g_asParamSetSettingNodes, param_nodes);
    ExpectNodes(g_asDiagnosticsSettingNodes, diagnostics_nodes);
  }));
}

// ---- density ----

// The density editor on "YMC" (70..150 whole, 0..9 tenths), started from a
// value the test sets before each opening.
int32_t g_start_whole = 100;
int32_t g_start_tenths = 0;

// The endless loop stores the start value and opens the menu again whenever it is left. A test
// therefore changes the two globals first and then presses Clear in the menu to have them take
// effect. Settings 76 and 79 hold the whole part and the tenths.
fwtest::PanelScreen DensityScreen() {
  return fwtest::PanelScreen([] {
    mechtest::PrepareMechanics();
    for (;;) {
      SettingByNumber(76)->Set(g_start_whole);
      SettingByNumber(79)->Set(g_start_tenths);
      MenuDensitySetup();
    }
  });
}

TEST(DensitySetup, WholeAndTenthStepsCarryAndWrap) {
  struct Case {
    int32_t whole, tenths;
    uint32_t key;
    const char* shown;
  };
  // Plus and Minus move by a tenth, Menu and Advance by a whole. A whole step that would pass a
  // limit stops on it first: 149.5 goes to 150.0, not 150.5. Only from the limit itself does the
  // next step wrap, 150.0 to 70.0 and back.
  const Case cases[] = {
      {150, 0, kRawPlus, "YMC         70.0"},    {150, 0, kRawMenu, "YMC         70.0"},
      {149, 5, kRawMenu, "YMC        150.0"},    {70, 0, kRawMinus, "YMC        150.0"},
      {70, 0, kRawAdvance, "YMC        150.0"},  {70, 5, kRawAdvance, "YMC         70.0"},
      {100, 9, kRawPlus, "YMC        101.0"},    {101, 0, kRawMinus, "YMC        100.9"},
      {100, 5, kRawAdvance, "YMC         99.5"},
  };
  fwtest::PanelScreen screen = DensityScreen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    g_start_whole = c.whole;
    g_start_tenths = c.tenths;
    // The globals must be set before this key, because the loop reads them as soon as the menu
    // returns.
    screen.Press(kRawClear);  // the menu opens again on the start value
    screen.Press(kRawEnter);
    screen.Press(c.key);
    EXPECT_EQ(screen.Line(), c.shown);
    // This Clear leaves the editor only and ends in the menu, which is where the next case's first
    // Clear is needed.
    screen.Press(kRawClear);  // nothing stored without Enter
    EXPECT_EQ(SettingValue(76), c.whole);
    EXPECT_EQ(SettingValue(79), c.tenths);
  }
}

TEST(DensitySetup, EnterStoresBothAndStaysClearKeeps) {
  // Set before the screen is made, since the first pass of its loop already stores them.
  g_start_whole = 100;
  g_start_tenths = 9;
  fwtest::PanelScreen screen = DensityScreen();
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "YMC        100.9");
  screen.Press(kRawPlus);
  screen.Press(kRawEnter);
  // One step up from 100.9 carries, so both settings change: the whole part to 101 and the tenths
  // back to 0. Storing just one of them would leave 101.9 or 100.0.
  EXPECT_EQ(SettingValue(76), 101);
  EXPECT_EQ(SettingValue(79), 0);
  EXPECT_EQ(screen.Line(), "YMC        101.0");  // still in the editor
  // Brings the editor to 101.1 without Enter, so that Clear has a change to discard.
  screen.Press(kRawPlus);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "YMC             ");
  EXPECT_EQ(SettingValue(76), 101);
  EXPECT_EQ(SettingValue(79), 0);
}

// ---- on/off choices ----

TEST(PrintParamSet, HeatControlOffIsStoredAndPreselected) {
  // The loop opens the menu again should a key leave it, so the screen function does not return
  // during the test.
  fwtest::PanelScreen screen([] {
    for (;;) MenuPrintParamSet();
  });
  Press(screen, OpenItem(5));
  EXPECT_EQ(screen.Line(), "Heat Control :ON");
  // The list starts on the stored choice, ON; one step reaches OFF, and Enter stores it.
  screen.Press(kRawMenu);
  screen.Press(kRawEnter);
  EXPECT_EQ(SettingValue(kSettingHeatControl), 0);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Heat Control SW ");
  // Opening the item a second time proves that the cursor follows the setting: it now starts on
  // OFF.
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "Heat Control:OFF");
}

#if !MODEL_5310
// The second "Enabled" of the knock control is a setting of its own.
TEST(MechaParamSet, KnockExceptionChoiceChangesOnlyItsOwnSetting) {
  constexpr uint32_t kKnockEnabled = 150;
  constexpr uint32_t kKnockExceptionEnabled = 153;
  fwtest::PanelScreen screen([] {
    // The first "Enabled" is off by default and the second is on. With both on, a write to the
    // wrong one becomes visible.
    SettingByNumber(kKnockEnabled)->Set(1);
    MenuMechaParamSet();
  });
  // The path goes through item 14 of the menu, then item 2, to item 4, which is the second
  // "Enabled" behind the first group's three items.
  Press(screen, OpenItem(14));
  Press(screen, OpenItem(2));
  Press(screen, OpenItem(4));
  EXPECT_EQ(screen.Line(), "              On");
  screen.Press(kRawMenu);
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "             Off");  // the line comes back after the pause
  EXPECT_EQ(SettingValue(kKnockExceptionEnabled), 0);
  EXPECT_EQ(SettingValue(kKnockEnabled), 1);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "On/Off Ex.      ");
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "             Off");
}
#endif

// ---- work after the edits ----

TEST(MechaParamSet, RearDummyLinesReachTheSizeRecordsWhenTheItemIsLeft) {
  fwtest::PanelScreen screen([] {
    g_cPrintSizeTable.SetModeRaw(kWidthMode6Inch);
    MenuMechaParamSet();
  });
  SPrintSizeRecord* record = nullptr;
  ASSERT_EQ(g_cPrintSizeTable.GetBankRecord(0, &record), 0);
  // The planes lie one behind another in the record, in the order Y, M, C, L, so + 2 is C. The
  // same offset picks its setting below.
  const uint32_t before = record->aulWords[kSizeWordRearDummy + 2];
  Press(screen, OpenItem(8));
  Press(screen, OpenItem(3));  // "Rear Dummy C    "
  // The value takes the last four places of the 16, which cuts the closing bracket off the label.
  EXPECT_EQ(screen.Line(), "RDummyC[Line 112");
  screen.Press(kRawPlus);
  screen.Press(kRawEnter);
  EXPECT_EQ(SettingValue(kSettingRearDummyY + 2), 113);
  EXPECT_EQ(record->aulWords[kSizeWordRearDummy + 2], before);  // the editor only stores the setting
  // Leaving the item is what carries the settings into the records, which is why the record still
  // had its old value just above.
  screen.Press(kRawClear);
  // The other three planes must keep their default of 112; only C has the edited 113.
  for (uint32_t plane = 0; plane < 4; ++plane) {
    EXPECT_EQ(record->aulWords[kSizeWordRearDummy + plane], plane == 2 ? 113u : 112u) << plane;
  }
}

// Nothing is edited here: the item is opened and left, and the console line that reports the
// table's figures tells whether the rebuild took place.
TEST(MechaParamSet, RampTablesAreRebuiltEvenWithoutAChange) {
  fwtest::PanelScreen screen([] { MenuMechaParamSet(); });
  auto feed1_lines = [&screen] {
    const std::string console = fwtest::ConsoleText(screen.bench().board());
    size_t count = 0;
    // Each further search starts at at + 1, past the hit just counted; from at itself it would
    // find the same line forever.
    for (size_t at = console.find("[Feed1] Min = 700 Max = 8000 UpTime = 200 DnTime = 250"); at != std::string::npos;
         at = console.find("[Feed1] ", at + 1)) {
      ++count;
    }
    return count;
  };
  // The console may already hold such lines from before the item was opened, so only the
  // difference counts.
  const size_t before = feed1_lines();
  Press(screen, OpenItem(11));
  EXPECT_EQ(screen.Line(), "PaperFeedBack   ");
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "RampupTableSetup");
  EXPECT_EQ(feed1_lines(), before + 1);
}

// The ratio is edited as two settings, the integer part and six decimals. With 2 and 563568 raised
// by one, the closing line has to read 2.563569.
TEST(MechaParamSet, StepsPerLineShowsTheResultingRatio) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    MenuMechaParamSet();
  });
  Press(screen, OpenItem(3));
  // The title gives way to the editor by itself, so the test lets time pass and presses no key.
  screen.bench().RunMore(vcpu::kSecond);  // "Integers", then its editor
  EXPECT_EQ(screen.Line(), "Step/Line(Int) 2");
  screen.Press(kRawClear);
  screen.bench().RunMore(vcpu::kSecond);
  EXPECT_EQ(screen.Line(), "S/L(Dec): 563568");
  screen.Press(kRawPlus);
  screen.Press(kRawEnter);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "S/L: 2.563569   ");
  // The result line also goes by itself and leaves the menu item showing.
  screen.bench().RunMore(vcpu::kSecond);
  EXPECT_EQ(screen.Line(), "Steps Per Line  ");
}

// ---- the test screens on the mechanism ----

TEST(Diagnostics, LockSensorScreenReadsTheCover) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    MenuDiagnostics();
  });
  Mechanics& mech = screen.bench().board().mechanics();
  // Item 9 on the 5360 is item 6 on the 5310; DiagItem does the conversion.
  Press(screen, OpenItem(DiagItem(9)));
  Press(screen, OpenItem(3));
  EXPECT_EQ(screen.Line(), "FrontLock-L :OFF");
  mech.OpenCover();
  // No key is pressed after the cover moves, so the changed line shows that the screen keeps
  // reading the sensor.
  screen.bench().RunMore(fwtest::PanelScreen::kSettle);
  EXPECT_EQ(screen.Line(), "FrontLock-L  :ON");
  mech.CloseCover();
  screen.bench().RunMore(fwtest::PanelScreen::kSettle);
  EXPECT_EQ(screen.Line(), "FrontLock-L :OFF");
}

TEST(Diagnostics, MotorItemRunsTheCutterCarriage) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    MenuDiagnostics();
  });
  Mechanics& mech = screen.bench().board().mechanics();
  // Taken before the menu starts the motor, since the check below is on the distance travelled and
  // not on a fixed place.
  const double start = mech.Position(Part::kCutter);
  Press(screen, OpenItem(DiagItem(6)));
  Press(screen, OpenItem(5));
  Press(screen, OpenItem(2));  // "Cutter Mtr    :-": reverse runs towards RIGHT
  screen.Press(kRawEnter);     // stop
  // Checks the direction along with the movement: towards RIGHT the position grows.
  EXPECT_GT(mech.Position(Part::kCutter), start + 100);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Cutter Mtr    :-");
}

TEST(Diagnostics, CutterTestWithABlockedBladeReportsTheJamAndStops) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    // Has to be set before the menu opens. The level is a global that outlives this screen, so the
    // end of the test puts it back to normal.
    g_ulMenuLevel = kMenuLevelEngineering;
    MenuDiagnostics();
  });
  Mechanics& mech = screen.bench().board().mechanics();
  Press(screen, OpenItem(2));
  Press(screen, OpenItem(3));
  // Five steps from item 1 lead past the five settings to item 6, the first of the node's run
  // items.
  Press(screen, Keys(5, kRawMenu));
  EXPECT_EQ(screen.Line(), "TestAct(Normal) ");
  // The blade is blocked before the test action starts, so the position must stay exactly the
  // same.
  mech.Block(Part::kCutter, true);
  const double start = mech.Position(Part::kCutter);
  screen.Press(kRawEnter);
  screen.bench().RunMore(3 * vcpu::kSecond);
  EXPECT_EQ(screen.Line(), "TestAct(Normal) ");  // back in the menu
  EXPECT_EQ(mech.Position(Part::kCutter), start);
  // The jam codes differ between the models, and either of the two is accepted.
  const uint32_t jam = kModel5310 ? 0x5E00 : 0x5A00;
  const uint32_t jam_left = kModel5310 ? 0x5E20 : 0x5A20;
  EXPECT_TRUE(fwtest::ErrorSet(jam) || fwtest::ErrorSet(jam_left));
  const board::DcMotors::Drive drive = screen.bench().board().dc_motors().drive(Mechanics::kCutterMotor);
  // Off and brake both count as stopped; what must not remain is a motor still driving against the
  // blocked blade.
  EXPECT_TRUE(drive == board::DcMotors::Drive::kOff || drive == board::DcMotors::Drive::kBrake);
  g_ulMenuLevel = kMenuLevelNormal;
}

// A key the menu answers at once.
void Tap(fwtest::PanelScreen& screen, uint32_t raw) {
  // Sets the raw key directly and runs the bench for just 30 ms, so the line can be read soon
  // after each key.
  g_cKeyMng.SetRawKey(raw);
  screen.bench().RunMore(30 * vcpu::kMilli);
}

TEST(Diagnostics, ActualHeadVoltageRefreshesUntilAKey) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    MenuDiagnostics();
  });
  Press(screen, OpenItem(DiagItem(8)));
  // The item is number 7 on the 5310 and 8 on the 5360.
  Press(screen, OpenItem(kModel5310 ? 7 : 8));
  const std::string reading = screen.Line();
  // The name takes characters 0 to 7 and the unit starts at 14, which leaves six for the figure.
  // The figure itself is not checked.
  EXPECT_EQ(reading.substr(0, 8), "ActTHV. ");
  EXPECT_EQ(reading.substr(14), "mV");
  screen.bench().RunMore(2 * vcpu::kSecond);  // time-outs only read again
  EXPECT_EQ(screen.Line().substr(0, 8), "ActTHV. ");
  screen.Press(kRawPlus);
  EXPECT_EQ(screen.Line(), "Actual THV.     ");
}

// Each key shows the next state class; the lamps are off once the node is
// left.
TEST(Diagnostics, ColourSensorNodeWalksTheStateClassesAndLeavesTheLampsOff) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    MenuDiagnostics();
  });
  Press(screen, OpenItem(DiagItem(11)));
  // Item 1 has two settings, and each editor takes a Clear of its own before the lamp's turn
  // comes.
  Press(screen, {kRawEnter, kRawClear, kRawClear});  // past "Cycle R:" and "OnTime R:"
  screen.Press(kRawEnter);                           // the red lamp on
  EXPECT_NE(screen.bench().board().color_sensor().LitLeds(), 0);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Red LED         ");
  // Three steps on from "Red LED" lie the state classes, under the title that also ends the loop
  // below.
  Press(screen, Keys(3, kRawMenu));
  Tap(screen, kRawEnter);
  std::vector<std::string> classes;
  // The bound keeps the loop finite if the title never returns. The longest expected list has 12
  // entries, so 13 rounds still let a surplus class be collected and fail the comparison.
  for (int i = 0; i < 13 && screen.Line() != "State LED Config"; ++i) {
    classes.push_back(screen.Line());
    Tap(screen, kRawEnter);
  }
  std::vector<std::string> expected = {"HARD ERROR      ", "MECHA ERROR     ", "THV ERROR       ", "PAPER JAM       ",
                                       "NO PAPER        ", "RIBBON ERROR    ", "INCORRECT RIBBON", "NO RIBBON       ",
                                       "COVER CLOSE ERR ", "COVER OPEN      "};
  // The tray class exists on the 5360 only and comes just before the closing "NO ERROR", so the
  // order of these pushes matters.
  if (!kModel5310) expected.push_back("TRIM TRAY FULL  ");
  expected.push_back("NO ERROR        ");
  EXPECT_EQ(classes, expected);
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Check ColrSensor");
  // Checked after the node is left, because leaving is what has to put out the lamps that the walk
  // switched on.
  EXPECT_EQ(screen.bench().board().color_sensor().LitLeds(), 0);
}

}  // namespace

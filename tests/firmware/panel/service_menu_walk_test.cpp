// The DIAGNOSTICS, DENSITY SETUP, PRINT PARAM SET and MECHA PARAM SET trees
// walked with the panel keys: every node's labels in order, the wrap at
// both ends, the items that depend on the menu level, the stepper lists and
// the firmware labels filled in from the headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/program_image.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/panel/service_menus.h"
#include "tests/firmware/panel/menu_walk.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/panel_screen.h"

namespace {

using fwtest::kRawAdvance;
using fwtest::kRawClear;
using fwtest::kRawEnter;
using fwtest::kRawMenu;
using fwtest::kRawMinus;
using fwtest::kRawPlus;
using menutest::DiagItem;
using menutest::Keys;
using menutest::OpenItem;
using Labels = std::vector<std::string>;

// Takes the first list by value, so the caller's list stays as it was. Calls nest for deeper
// nodes: Then(OpenItem(14), Then(OpenItem(2), OpenItem(4))) opens item 14, then its item 2, then
// item 4 of that.
Keys Then(Keys first, const Keys& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The number of Enters in a path is the number of levels it opens. The tests press that many
// Clears plus one, which also leaves the top menu: a path with two Enters takes three Clears.
uint32_t Enters(const Keys& keys) {
  uint32_t count = 0;
  for (uint32_t key : keys) count += key == kRawEnter ? 1 : 0;
  return count;
}

// A menu run over and over, so that leaving it starts it again on item 1.
class MenuScreen {
 public:
  // The lambda copies the menu pointer and never returns, because the loop calls the menu again
  // whenever Clear leaves it. Each walk depends on this: its path counts from item 1 of a freshly
  // started menu.
  explicit MenuScreen(void (*menu)())
      : screen_([menu] {
          // The mechanics and the table are set up once, before the loop, so later runs of the
          // menu keep whatever the test changed in memory.
          mechtest::PrepareMechanics();
          LoadTable();
          for (;;) menu();
        }) {}

  // The menus answer a key at once; the screens they open settle longer.
  void Tap(uint32_t raw) {
    g_cKeyMng.SetRawKey(raw);
    screen_.bench().RunMore(kTapSettle);
  }
  // Sends the keys one by one with a settle after each, since every key acts on the item or node
  // that the key before it brought up.
  void Tap(const Keys& keys) {
    for (uint32_t raw : keys) Tap(raw);
  }
  std::string Line() { return screen_.Line(); }
  // Gives a test the bench behind the menu, for running longer than a tap does and for writing the
  // board's flash and SDRAM.
  fwtest::PanelScreen& screen() { return screen_; }

 private:
  // Bench time for one tap. It suits labels that change at once; a test that opens a measuring
  // screen has to run the bench further itself.
  static constexpr vcpu::Nanos kTapSettle = 30 * vcpu::kMilli;
  fwtest::PanelScreen screen_;
};

// One node of a menu tree and what it should show. The same path may appear twice with different
// levels, as the cutter and RF tag nodes do.
struct NodeWalk {
  const char* what;
  // Written to g_ulMenuLevel before the path is tapped, because the level decides which items a
  // node has.
  uint32_t level;
  Keys path;  // from the menu's first item
  // Must not be empty, as Walk reads its front and back. Each label is padded to the full 16
  // characters, because Walk compares the whole line.
  Labels labels;
};

// Opens the node, checks its labels forwards with Menu, the wrap to item 1,
// Advance from item 1 to the last item, and leaves the whole menu.
void Walk(MenuScreen& menu, const NodeWalk& node) {
  SCOPED_TRACE(node.what);
  g_ulMenuLevel = node.level;
  menu.Tap(node.path);
  // Each label is checked before Menu moves on, so after the last one Menu has been pressed once
  // per label. With three labels the third press goes from item 3 back to item 1; a node with a
  // single item comes back to itself.
  for (size_t i = 0; i < node.labels.size(); ++i) {
    EXPECT_EQ(menu.Line(), node.labels[i]) << "item " << i + 1;
    menu.Tap(kRawMenu);
  }
  EXPECT_EQ(menu.Line(), node.labels.front());
  menu.Tap(kRawAdvance);
  EXPECT_EQ(menu.Line(), node.labels.back());
  menu.Tap(kRawPlus);  // a node's items move with Menu and Advance only
  EXPECT_EQ(menu.Line(), node.labels.back());
  // The round brackets build a list of that many Clears; braces would make a list of two keys, the
  // count and Clear. An empty path gives one Clear, which just leaves the top menu.
  menu.Tap(Keys(Enters(node.path) + 1, kRawClear));
}

// The 5310 has 13 items, without the two slitters and the slit pinch, against 16 on the other
// models. Items after Check Cutter therefore stand three places earlier on it: Check Motor is item
// 3 instead of 6, Firmware Info 13 instead of 16. The tests give the number from the longer list
// and pass it through DiagItem.
const Labels kDiagnosticsLabels =
    kModel5310
        ? Labels{"Check Head/Proll", "Check Cutter    ", "Check Motor     ", "Check Fan       ", "Check ADSensor  ",
                 "Check 0/1Sensor ", "Check LED       ", "Check ColrSensor", "Check RFTag     ", "Check Real Time ",
                 "Check THV       ", "Check Head Type ", "Firmware Info   "}
        : Labels{"Check Head/Proll", "Check Cutter    ", "Check Slitter-L ", "Check Slitter-R ",
                 "Check Slit-Pinch", "Check Motor     ", "Check Fan       ", "Check ADSensor  ",
                 "Check 0/1Sensor ", "Check LED       ", "Check ColrSensor", "Check RFTag     ",
                 "Check Real Time ", "Check THV       ", "Check Head Type ", "Firmware Info   "};

TEST(DiagnosticsMenu, EveryNodeShowsItsItemsInOrder) {
  const uint32_t kService = kMenuLevelService;
  const uint32_t kEngineering = kMenuLevelEngineering;
  // The first five motors are common to the models, so items 1 to 5 mean the same on each; the
  // slitter motors follow as items 6 to 9.
  const Labels motors =
      kModel5310
          ? Labels{"StepperMotor    ", "RibbonMotor Dst ", "RibbonMotor Src ", "Proll Motor     ", "Cutter Motor    "}
          : Labels{"StepperMotor    ", "RibbonMotor Dst ", "RibbonMotor Src ", "Proll Motor     ", "Cutter Motor    ",
                   "SlitterStepMotor", "L-Slitter Motor ", "R-Slitter Motor ", "Slit-Pinch Motor"};
  // The models part at item 5: one barcode sensor on the 5310, two slitter paper sensors on the
  // others. The three head voltage items come after them, so Sense THV is item 6 on the 5310 and
  // item 7 elsewhere.
  const Labels ad_sensors =
      kModel5310
          ? Labels{"Head Therm.     ", "Env Therm.      ", "P-Posi Sensor   ", "P-End Sensor    ",
                   "Barcode Sensor  ", "Sense THV.      ", "Actual THV.     ", "THV Offset Volt."}
          : Labels{"Head Therm.     ", "Env Therm.      ", "P-Posi Sensor   ", "P-End Sensor    ", "SlitterPaper In ",
                   "SlitterPaper Out", "Sense THV.      ", "Actual THV.     ", "THV Offset Volt."};
  // The eight sensors common to the models. The list is not const because the slitter sensors may
  // still be added to it.
  Labels binary_sensors = {"Cutter-L        ", "Cutter-R        ", "FrontLock-L     ", "FrontLock-R     ",
                           "RibEncSrc       ", "ProllEnc        ", "Head/Proll-L    ", "Head/Proll-R    "};
  // Adds the six slitter sensors at the end, which makes 14 items and leaves the numbers of the
  // common ones unchanged.
  if (!kModel5310) {
    binary_sensors.insert(binary_sensors.end(), {"LeftSlitEncoder ", "RightSlitEncoder", "LeftSlitPosi    ",
                                                 "RightSlitPosi   ", "SlitterPinchUp  ", "SlitterPinchDown"});
  }
  // The full list for the engineering level. At the service level the node ends after the third
  // item, so that row below takes just the first three labels from here.
  const Labels rf_all = {"InventoryLoop   ", "BlockDataCheck  ", "LockStatusCheck ",
                         "ErrorAverageChk ", "LoopBackTest    ", "LockTest        ",
                         "WSingle Blk Loop", "WSingle Blk Once", "ISO RF-ID Mode  "};
  // Item 2, the cutter, has the same number on every model and is given directly; higher items of
  // the top menu go through DiagItem. The numbers inside a node are used as they are. Rows are
  // independent, since each walk begins on item 1 of the top menu.
  const NodeWalk nodes[] = {
      {"DIAGNOSTICS", kService, {}, kDiagnosticsLabels},
      {"cutter, service level", kService, OpenItem(2), {"Cutter Drive    "}},
      {"cutter, engineering level",
       kEngineering,
       OpenItem(2),
       {"Cutter Drive    ", "CutterDuty Setup", "Cutter Test Menu"}},
      {"cutter duty",
       kEngineering,
       Then(OpenItem(2), OpenItem(2)),
       {"Cut Duty 1st    ", "DutyWait 1st    ", "Cut Duty 2nd    ", "DutyWait 2nd    ", "Cut Duty 3rd    "}},
      {"cutter test",
       kEngineering,
       Then(OpenItem(2), OpenItem(3)),
       {"MoveSw          ", "MoveDuty        ", "MoveTime (L->R) ", "MoveTime (R->L) ", "MoveWait        ",
        "TestAct(Normal) ", "TestAct(Initial)", "TestAct(MtrMov) "}},
      {"motors", kService, OpenItem(DiagItem(6)), motors},
      {"take-up ribbon motor",
       kService,
       Then(OpenItem(DiagItem(6)), OpenItem(2)),
       {"Rib.MtrDst    :+", "Rib.MtrDst    :-"}},
      {"cutter motor", kService, Then(OpenItem(DiagItem(6)), OpenItem(5)), {"Cutter Mtr    :+", "Cutter Mtr    :-"}},
      {"fans",
       kService,
       OpenItem(DiagItem(7)),
       {"Head Fan        ", "Head Fan2       ", "Intake Fan      ", "StepperMotorFan "}},
      {"A/D sensors", kService, OpenItem(DiagItem(8)), ad_sensors},
      {"binary sensors", kService, OpenItem(DiagItem(9)), binary_sensors},
      {"panel LEDs", kService, OpenItem(DiagItem(10)), {"Power LED       ", "Error LED       "}},
      {"colour sensor",
       kService,
       OpenItem(DiagItem(11)),
       {"Red LED         ", "Green LED       ", "Blue LED        ", "State LED Config"}},
      {"RF tag, service level", kService, OpenItem(DiagItem(12)), Labels(rf_all.begin(), rf_all.begin() + 3)},
      {"RF tag, engineering level", kEngineering, OpenItem(DiagItem(12)), rf_all},
      {"head voltage", kService, OpenItem(DiagItem(14)), {"Thv Default     ", "THV Duty        "}},
      {"firmware", kService, OpenItem(DiagItem(16)), {"MAIN Firmware   ", "Table           ", "Fpga            "}},
  };
  // One running menu serves all the rows, which also shows that leaving a node has no effect on
  // how the next one opens.
  MenuScreen menu(MenuDiagnostics);
  for (const NodeWalk& node : nodes) Walk(menu, node);
  // The level is a global that outlasts this test, and the other DIAGNOSTICS tests do not set it
  // themselves.
  g_ulMenuLevel = kMenuLevelNormal;
}

// In a stepper list Plus and Minus choose the entry, unlike in the nodes that Walk checks, where
// Plus changes nothing. Enter opens the drive screen of the chosen entry, where Minus turns the
// sign after the name from + to -.
TEST(DiagnosticsMenu, StepperListsStepWithPlusAndMinusAndReloadOnMenu) {
  MenuScreen menu(MenuDiagnostics);
  // Opens Check Motor and then StepperMotor, its first item.
  menu.Tap(Then(OpenItem(DiagItem(6)), OpenItem(1)));
  EXPECT_EQ(menu.Line(), "StpMtr:PullIn   ");
  menu.Tap(kRawPlus);
  EXPECT_EQ(menu.Line(), "StpMtr:UpDown   ");
  // The list has two entries, so a second Plus wraps to the first, and Minus from the first wraps
  // to the last.
  menu.Tap(kRawPlus);
  EXPECT_EQ(menu.Line(), "StpMtr:PullIn   ");
  menu.Tap(kRawMinus);
  EXPECT_EQ(menu.Line(), "StpMtr:UpDown   ");
  menu.Tap(kRawMenu);  // the one node again, from its first item
  EXPECT_EQ(menu.Line(), "StpMtr:PullIn   ");
  menu.Tap(kRawEnter);
  EXPECT_EQ(menu.Line(), "StpMtr:PullIn + ");
  menu.Tap(kRawMinus);
  EXPECT_EQ(menu.Line(), "StpMtr:PullIn - ");
  // Clear returns to the list with PullIn still chosen, so one Plus reaches UpDown and Enter opens
  // its drive screen, again starting with +.
  menu.Tap(kRawClear);
  menu.Tap(kRawPlus);
  menu.Tap(kRawEnter);
  EXPECT_EQ(menu.Line(), "StpMtr:UpDown + ");
  // Advance has no effect on the drive screen's line.
  menu.Tap(kRawAdvance);
  EXPECT_EQ(menu.Line(), "StpMtr:UpDown + ");
  // The three Clears leave the drive screen, the list and the motor node in turn. The top menu is
  // still running and stands on the item that was opened, not on item 1.
  menu.Tap({kRawClear, kRawClear, kRawClear});
  EXPECT_EQ(menu.Line(), "Check Motor     ");
#if !MODEL_5310
  // The slitter stepper's labels carry its own prefix.
  menu.Tap(kRawEnter);
  // The motor node starts on its first item again, although StepperMotor was opened from it
  // before, so the path to item 6 counts from there.
  menu.Tap(OpenItem(6));
  EXPECT_EQ(menu.Line(), "S-StpM:PullIn   ");
  menu.Tap(kRawEnter);
  EXPECT_EQ(menu.Line(), "S-StpM:PullIn + ");
#endif
}

// Each A/D item opens its own sensor's screen (the sensor's name on the
// left), the model's own sensors between the paper sensors and the head
// voltage, and each slitter motor item its own motor's node.
TEST(DiagnosticsMenu, SensorAndMotorItemsOpenTheirOwnScreens) {
  // One item to open and the text its screen must begin with.
  struct Case {
    Keys path;
    std::string start;  // of line 1
  };
  const Keys ad = OpenItem(DiagItem(8));
  const Keys motors = OpenItem(DiagItem(6));
  // These two sensors have the same item numbers on every model; the rows that differ are added
  // from the list below.
  std::vector<Case> cases = {{Then(ad, OpenItem(3)), "PrintPosi  "}, {Then(ad, OpenItem(4)), "PaperEnd   "}};
  // The same screen can have different numbers: THV is item 6 on the 5310 and item 7 elsewhere,
  // after the second slitter sensor. The slitter motor rows exist just for models that have those
  // items.
  const std::vector<Case> own =
      kModel5310
          ? std::vector<Case>{{Then(ad, OpenItem(5)), "Barcode    "},
                              {Then(ad, OpenItem(6)), "THV        "},
                              {Then(ad, OpenItem(7)), "ActTHV. "},
                              {Then(ad, OpenItem(8)), "THVOffset  "}}
          : std::vector<Case>{
                {Then(ad, OpenItem(5)), "SlitterIn  "},          {Then(ad, OpenItem(6)), "SlitterOut "},
                {Then(ad, OpenItem(7)), "THV        "},          {Then(ad, OpenItem(8)), "ActTHV. "},
                {Then(ad, OpenItem(9)), "THVOffset  "},          {Then(motors, OpenItem(7)), "L-Slit Mtr    :+"},
                {Then(motors, OpenItem(8)), "R-Slit Mtr    :+"}, {Then(motors, OpenItem(9)), "S-PinchMtr    :+"}};
  cases.insert(cases.end(), own.begin(), own.end());
  // Much longer than the settle of a tap, as these screens show measured values and not fixed
  // labels.
  constexpr vcpu::Nanos kScreenSettle = 1000 * vcpu::kMilli;
  MenuScreen menu(MenuDiagnostics);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    menu.Tap(c.path);
    menu.screen().bench().RunMore(kScreenSettle);  // the live head voltage is measured first
    // Just the start is compared, because a sensor screen goes on with a reading. For the slitter
    // motors the start is the whole line, including the + of the node's first item.
    EXPECT_EQ(menu.Line().substr(0, c.start.size()), c.start);
    // Leaves the top menu as well, so that the next path counts from item 1. Here each path has
    // two levels, which takes three Clears.
    menu.Tap(Keys(Enters(c.path) + 1, kRawClear));
  }
}

// The labels come from the headers each time the node opens; a third table
// version byte of 0 or 255 is none, and the longer form leaves nothing
// behind.
TEST(DiagnosticsMenu, FirmwareLabelsComeFromTheHeaders) {
  MenuScreen menu(MenuDiagnostics);
  // Shown by item 3 of the node as 1A.2B, the high byte before the point and the low byte after
  // it.
  g_usFpgaVersion = 0x1A2B;
  // kTableMirror is an address as the firmware sees it. Taking off the SDRAM base gives the offset
  // into the board's memory, so the test can change the loaded table in place.
  uint8_t* table_mirror = menu.screen().bench().board().sdram() + (kTableMirror - board::Board::kSdramBase);
  // Opens one item of Firmware Info and collects its labels until the first one comes round again,
  // so no later label may equal the first. A node with one item, such as the FPGA's, ends after a
  // single Menu. The three Clears leave the item, Firmware Info and the top menu, ready for the
  // next call.
  auto labels_of = [&menu](uint32_t item) {
    menu.Tap(OpenItem(DiagItem(16)));
    menu.Tap(OpenItem(item));
    Labels labels{menu.Line()};
    for (menu.Tap(kRawMenu); menu.Line() != labels.front(); menu.Tap(kRawMenu)) labels.push_back(menu.Line());
    menu.Tap({kRawClear, kRawClear, kRawClear});
    return labels;
  };

  // Headers of their own in place of the factory's: name, version, date.
  auto put_header = [&menu](uint32_t address, const std::string& name, const std::string& version,
                            const std::string& date) {
    board::SpiNorFlash& flash = menu.screen().bench().board().spi_flash();
    // The texts are written without a terminator at fixed offsets from the header's start: the
    // name at 2, the four version digits at 26 and the date at 32. Bytes between them keep what
    // they held.
    flash.Load(address + 2, std::vector<uint8_t>(name.begin(), name.end()));
    flash.Load(address + 26, std::vector<uint8_t>(version.begin(), version.end()));
    flash.Load(address + 32, std::vector<uint8_t>(date.begin(), date.end()));
  };
  constexpr uint32_t kBootProgramFlash = 0x0A0000;
  put_header(kMainPackageFlash, "MAINPROG", "1A2B", "2026/12/15");
  put_header(kBootProgramFlash, "BOOTPROG", "0307", "2025/01/31");
  const Labels program = labels_of(1);
  // The main program's name, version and date come first, then the boot program's. The version
  // digits are split by a point, 0307 becoming 03.07, and each value is set to the right edge of
  // the line.
  const Labels expected = {"MAPN:   MAINPROG", "MAV:       1A.2B", "MAD:  2026/12/15",
                           "MBPN:   BOOTPROG", "MBV:       03.07", "MBD:  2025/01/31"};
  EXPECT_EQ(program, expected);
  EXPECT_EQ(labels_of(3), Labels{"FPGA   Ver.1A.2B"});

  struct Case {
    uint8_t version3;
    const char* label;
  };
  // The 2 adds a third part, .02, which moves the text three places to the left. The row with 255
  // comes after it, so digits left over from the longer label would show up there.
  const Case cases[] = {{0, "PTV:       01.00"}, {2, "PTV:    01.00.02"}, {255, "PTV:       01.00"}};
  for (const Case& c : cases) {
    // Changes the copy in SDRAM while the menu is running; the new byte shows because the next
    // opening builds the labels again.
    table_mirror[30] = c.version3;
    const Labels table = labels_of(2);
    // Stops the test here if the count is wrong, since the lines below index the labels.
    ASSERT_EQ(table.size(), 3u);
    // The name and date belong to the table that was loaded, so just the prefixes are fixed.
    EXPECT_EQ(table[0].substr(0, 8), "PTPN:   ");
    EXPECT_EQ(table[1].substr(0, 6), "PTD:  ");
    // Converted to int because a uint8_t would be printed as a character.
    EXPECT_EQ(table[2], c.label) << int{c.version3};
  }
}

TEST(ParamSetMenus, EveryNodeShowsItsItemsInOrder) {
  const uint32_t kService = kMenuLevelService;
  // The 5310 has 14 items, the others 16, with SlitterMotorDuty as item 12 and Eject Parameters as
  // item 14. Items 1 to 11 have the same numbers on every model, so the rows below need no
  // conversion like DiagItem.
  const Labels mecha =
      kModel5310
          ? Labels{"Offset          ", "Sensor Slice Lv ", "Steps Per Line  ", "RbnTension Dst  ", "Ribbon Duty Dst ",
                   "Ribbon Duty Src ", "WaitAfterCutChad", "Dummy Line Set  ", "PaperDiamRotDeg ", "Skew Correction ",
                   "RampupTableSetup", "ChadCountHalfPat", "TrailEdgeExLine ", "TrailEdgProcLine"}
          : Labels{"Offset          ", "Sensor Slice Lv ", "Steps Per Line  ", "RbnTension Dst  ",
                   "Ribbon Duty Dst ", "Ribbon Duty Src ", "WaitAfterCutChad", "Dummy Line Set  ",
                   "PaperDiamRotDeg ", "Skew Correction ", "RampupTableSetup", "SlitterMotorDuty",
                   "ChadCountHalfPat", "Eject Parameters", "TrailEdgeExLine ", "TrailEdgProcLine"};
  const Labels offsets = kModel5310 ? Labels{"Top Offset      ", "Sensor Offset   ", "Side Offset     "}
                                    : Labels{"Top Offset      ", "Sensor Offset   ", "Side Offset     ",
                                             "L-Slitter       ", "R-Slitter       "};
  const Labels slices =
      kModel5310
          ? Labels{"PaperEnd        ", "PrintPosi       ", "BarCode         ", "ColorSenser     "}
          : Labels{"PaperEnd        ", "PrintPosi       ", "SlitterPaperIn  ", "SlitterPaperOut ", "ColorSenser     "};
  const Labels skew = kModel5310
                          ? Labels{"Skew Corr Degree", "Num of Skew Corr", "Cycle [prints]  ", "TargetFirstPU   "}
                          : Labels{"Skew Corr Degree", "Num of Skew Corr", "Cycle [prints]  ", "RewindDegInPrint",
                                   "Default On/Off  ", "Exception On/Off", "TargetFirstPU   "};
  // The first four ramps are common to the models; the others go on to 14 with the slitter's own
  // moves.
  const Labels ramps =
      kModel5310
          ? Labels{"PaperFeedBack   ", "Chad Cut Posi   ", "Page Cut Posi   ", "Next Print Posi "}
          : Labels{"PaperFeedBack   ", "Chad Cut Posi   ", "Page Cut Posi   ", "Next Print Posi ", "Slitting Main   ",
                   "Slitting Slitter", "PaperGuideSlittr", "Eject Slitter   ", "Knock Main      ", "ExtraFeedMain   ",
                   "ExtraFeedSlitter", "PaperFeedBackPan", "PageCutPosi Pan ", "NextPrintPosiPan"};
  // A vector and not an array, because the slitter rows are added to it at run time.
  std::vector<NodeWalk> nodes = {
      {"MECHA PARAM SET", kService, {}, mecha},
      {"offsets", kService, OpenItem(1), offsets},
      {"sensor slices", kService, OpenItem(2), slices},
      {"tensions",
       kService,
       OpenItem(4),
       {"Tension Y       ", "Tension MC      ", "Tension GLS     ", "Tension MAT     "}},
      {"take-up duties",
       kService,
       OpenItem(5),
       {"RollUp Dst Duty ", "RollBackDst Duty", "TensionSlackDuty", "Initial Dst Duty", "Calib Dst Duty  ",
        "Print Y Dst Duty", "Print M Dst Duty", "Print C Dst Duty", "Print O Dst Duty", "TensionGuideDuty"}},
      {"supply duties",
       kService,
       OpenItem(6),
       {"RollUp Src Duty ", "RollBackSrc Duty", "TensionSlackDuty", "Initial Src Duty", "Calib Src Duty  ",
        "Print Y Src Duty", "Print M Src Duty", "Print C Src Duty", "Print O Src Duty", "TensionGuideDuty"}},
      {"rear dummy lines",
       kService,
       OpenItem(8),
       {"Rear Dummy Y    ", "Rear Dummy M    ", "Rear Dummy C    ", "Rear Dummy OP   "}},
      {"skew correction", kService, OpenItem(10), skew},
      {"ramps", kService, OpenItem(11), ramps},
  };
  // These rows must stay off the 5310: there item 12 is ChadCountHalfPat and item 14
  // TrailEdgProcLine, so the same paths would open something else.
  if (!kModel5310) {
    const std::vector<NodeWalk> slitter_nodes = {
        {"slitter duty", kService, OpenItem(12), {"Knock Waste Chad"}},
        {"eject",
         kService,
         OpenItem(14),
         {"Page Cut Height ", "Knock Control   ", "Extra Feed      ", "Pause Control   ", "RaiseSltrRollers"}},
        {"page cut height", kService, Then(OpenItem(14), OpenItem(1)), {"SafeEjectRngFrom", "SafeEjectRangeTo"}},
        {"knock control",
         kService,
         Then(OpenItem(14), OpenItem(2)),
         {"On/Off          ", "Length          ", "Cycle           ", "On/Off Ex.      ", "Length Ex.      ",
          "Cycle Ex.       "}},
        {"extra feed", kService, Then(OpenItem(14), OpenItem(3)), {"On/Off          ", "Length          "}},
        {"pause control",
         kService,
         Then(OpenItem(14), OpenItem(4)),
         {"On/Off          ", "Distance        ", "Wait Time       ", "Distance Ex.1   ", "Wait Time Ex.1  ",
          "Distance Ex.2   ", "Wait Time Ex.2  "}},
        {"raise rollers", kService, Then(OpenItem(14), OpenItem(5)), {"On/Off          ", "Distance        "}},
        {"shared on/off",
         kService,
         Then(OpenItem(14), Then(OpenItem(2), OpenItem(4))),
         {"              On", "             Off"}},
    };
    nodes.insert(nodes.end(), slitter_nodes.begin(), slitter_nodes.end());
  }
  {
    // The block ends this menu's screen before the one for PRINT PARAM SET is made.
    MenuScreen menu(MenuMechaParamSet);
    for (const NodeWalk& node : nodes) Walk(menu, node);
  }

  // These labels are the same on every model. The switch nodes list their two settings as items,
  // so they are walked with Menu and Advance like any other node.
  const NodeWalk print_nodes[] = {
      {"PRINT PARAM SET",
       kService,
       {},
       {"Matte Gloss     ", "Matte Degloss B ", "Matte Degloss W ", "THV Setting     ", "Heat Control SW ",
        "TProtect Setting", "Preheat Param   "}},
      {"head voltage", kService, OpenItem(4), {"Head Resistance ", "Auto Tuning     "}},
      {"heat control", kService, OpenItem(5), {"Heat Control :ON", "Heat Control:OFF"}},
      {"thermal protection",
       kService,
       OpenItem(6),
       {"TProtect On Lv  ", "TProtect OffLv  ", "TProtect On Lv 2", "TProtect OffLv 2", "TProtect Lv OP  "}},
      {"preheat",
       kService,
       OpenItem(7),
       {"Preheat OnLv Rdy", "Preheat OfLv Rdy", "Preheat OnLvPrnt", "Preheat OfLvPrnt", "Preheat KeepTime",
        "Preheat Counter ", "Preheat SW Ready", "Preheat SW Print"}},
      {"preheat when ready", kService, Then(OpenItem(7), OpenItem(7)), {"PreheatReady: ON", "PreheatReady:OFF"}},
      {"preheat when printing", kService, Then(OpenItem(7), OpenItem(8)), {"PreheatPrint: ON", "PreheatPrint:OFF"}},
  };
  MenuScreen menu(MenuPrintParamSet);
  for (const NodeWalk& node : print_nodes) Walk(menu, node);
}

TEST(DensityMenu, ShowsTheFiveMediaClasses) {
  MenuScreen menu(MenuDensitySetup);
  // The path is empty, so the top menu itself is walked and a single Clear leaves it.
  Walk(menu, {"DENSITY SETUP",
              kMenuLevelService,
              {},
              {"YMC             ", "YMC Low         ", "Lami            ", "Matte           ", "Matte 2         "}});
}

}  // namespace

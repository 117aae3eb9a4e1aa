// The engineering DEBUG menu worked through its keys on the simulated board:
// its nodes item by item, the settings its items edit, the aging run's
// cancel, the EEPROM fill, the co-processor erase that the next start-up
// repairs, the stepper tones and the slitter moves with a blocked blade.
#include "firmware/panel/debug_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/panel/service_menus.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/board/mechanics.h"
#include "platform/board/msp430.h"
#include "platform/board/steppers.h"
#include "tests/firmware/panel/menu_walk.h"
#include "tests/support/fw_bench.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/panel_screen.h"
#include "tests/support/store_bench.h"
#if !MODEL_5310
#include "firmware/model5360/slitter_sequences.h"
#include "tests/support/fw_state.h"
#endif

namespace {

using board::Mechanics;
using Part = Mechanics::Part;
using fwtest::kRawAdvance;
using fwtest::kRawClear;
using fwtest::kRawEnter;
using fwtest::kRawMenu;
using fwtest::PanelScreen;
using mechtest::Dots;
using menutest::ExpectNodeWalk;
using menutest::GoToItem;

const std::vector<std::string> kDebugLabels = {
    "Paper Cont      ",
    "RbnMtr(Dst) Test",
    "RbnMtr(Src) Test",
    kModel5310 ? "Reserved.       " : "Free Slit Waste ",
    "Rbn Tension     ",
    "Rollup Speed    ",
    kModel5310 ? "Reserved.       " : "HighEnvThreshold",
    "LongRun Hd/Pch  ",
    "LongRun Cutter  ",
    "Reserved.       ",
    "syslogRampupCurv",
    "HeadAssyLockProc",
    "SyslogRibbonDiam",
    "RotatePaperCore ",
    "Alert           ",
    "StepperMotorTest",
    "Paper Diam Calc ",
    "StpmtrOnParam   ",
    "StpmtrOnParam 2 ",
    "StpmtrPrintSim  ",
    "PaperBackTest   ",
    "Ribbon Preserve ",
    "Reserved.       ",
    "EEPROM All-FFh  ",
    "Select In.EEPROM",
    "Select Ex.EEPROM",
    "Write Components",
    "BSL Test        ",
    "Matte2TableUse  ",
    "DebugDiagBuffer ",
    "SlitterStepMotor",
    "Take Out Paper  ",
    "Slitter Drive   ",
    "SlitterKnockWast",
    "DebugSlitterCalc",
};
constexpr uint32_t kDebugItems = kModel5310 ? 29 : 35;

// The DEBUG node of this build.
const std::vector<std::string> kNodeLabels(kDebugLabels.begin(), kDebugLabels.begin() + kDebugItems);

TEST(DebugMenu, EveryNodeShowsItsItemsInOrderAndWraps) {
  PanelScreen screen([] { MenuDebug(); });
  ExpectNodeWalk(screen, kNodeLabels);

  screen.Press(kRawEnter);
  ExpectNodeWalk(screen, {"Pre Process     ", "Cut             ", "Standby         "});
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Paper Cont      ");

  GoToItem(screen, kNodeLabels, 28);
  screen.Press(kRawEnter);
  ExpectNodeWalk(screen, {"MSP Flash Dump  ", "Write InfoMemory", "Erase InfoMemory", "Erase MSP F/W   ",
                          "A/D conv test   ", "MSP Reset       "});
  screen.Press(kRawMenu);
  screen.Press(kRawEnter);
  ExpectNodeWalk(screen, {"D00001          ", "D00002          ", "D00007          ", "D00008          ",
                          "D00009          ", "D00010          "});
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Write InfoMemory");
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "BSL Test        ");

  // The reserved items return at once.
  uint32_t at = 28;
  for (uint32_t item : {10u, 23u}) {
    menutest::MoveToItem(screen, kNodeLabels, at, item);
    at = item;
    screen.Press(kRawEnter);
    EXPECT_EQ(screen.Line(), kDebugLabels[item - 1]);
  }
  screen.Press(kRawClear);
  EXPECT_TRUE(screen.Left());
}

// Each item edits its settings in order; the numbers name the settings the
// items are described with.
TEST(DebugMenu, ItemsEditTheSettingsTheyAreNamedFor) {
  struct Expected {
    uint32_t number;
    const char* label;
    int32_t min, max, default_value;
  };
  const Expected expected[] = {
      {193, "RlupSpdY        ", 0, 3000, 1350},
      {194, "RlupSpdMCO      ", 0, 3000, 1350},
      {196, "RibmtrSpeed     ", 0, 3000, 1350},
      {245, "8bit A/D:       ", 0, 255, 98},
      {233, "CutLen[Line]:   ", 12, 2500, 48},
      {235, "StpmOn[sec]     ", 0, 65535, 0},
      {234, "Env.Therm.      ", 0, 255, 128},
      {236, "EvnTherm8bAd:   ", -1, 255, -1},
      {237, "Sec:            ", -1, 65535, -1},
      {89, "Matte2TableUse  ", 0, 1, 0},
      {kSettingTensionY, "Tnsion x10      ", 0, 200, 80},
  };
  PanelScreen screen([] { MenuDebug(); });
  std::vector<uint32_t> numbers = {kSettingTensionY};
  for (const SDebugEdits& row : kDebugEdits) {
    for (uint32_t number : row.aulSettings) {
      if (number != 0) numbers.push_back(number);
    }
  }
  EXPECT_EQ(numbers.size(), kModel5310 ? 10u : 11u);
  for (uint32_t number : numbers) {
    const Expected* e =
        std::find_if(std::begin(expected), std::end(expected), [&](const Expected& x) { return x.number == number; });
    ASSERT_NE(e, std::end(expected)) << number;
    CSettingValue* setting = SettingByNumber(number);
    ASSERT_NE(setting, nullptr) << number;
    int32_t min = 0, max = 0, default_value = 0;
    setting->GetMin(&min);
    setting->GetMax(&max);
    setting->GetDefault(&default_value);
    EXPECT_STREQ(setting->GetLabel(), e->label);
    EXPECT_EQ(min, e->min) << e->label;
    EXPECT_EQ(max, e->max) << e->label;
    EXPECT_EQ(default_value, e->default_value) << e->label;
  }

  // Through the menu: "StpmtrOnParam 2 " edits "EvnTherm8bAd:" and then "Sec:".
  GoToItem(screen, kNodeLabels, 19);
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line().substr(0, 13), "EvnTherm8bAd:");
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line().substr(0, 4), "Sec:");
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "StpmtrOnParam 2 ");
}

TEST(DebugMenu, HeadPinchRunCancelledAtItsPrompt) {
  PanelScreen screen([] {
    mechtest::PrepareMechanics();
    MenuDebug();
  });
  GoToItem(screen, kNodeLabels, 8);
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "Test      :00000");
  screen.Press(kRawClear);  // keeps the count
  screen.Press(kRawClear);  // keeps the target
  EXPECT_EQ(screen.Line(), "Press Enter Key ");
  screen.Press(kRawClear);
  EXPECT_EQ(screen.Line(), "Test Cancel     ");
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "LongRun Hd/Pch  ");
}

TEST(DebugMenu, EepromFillWritesBothPartsAndLeavesTheRemovableOneSelected) {
  uint32_t selected = 99;
  PanelScreen screen([&] {
    MenuDebug();
    selected = g_cEepromMng.GetSelectedDevice();
  });
  auto& eeproms = screen.bench().board().eeproms();
  for (board::MicrowireEeprom* part : {&eeproms.main_pcb(), &eeproms.eeprom()}) {
    part->SetByte(3, 0x12);
  }
  GoToItem(screen, kNodeLabels, 24);
  screen.Press(kRawEnter);
  screen.bench().RunMore(10 * vcpu::kSecond);
  EXPECT_EQ(screen.Line(), "EEPROM All-FFh  ");
  for (board::MicrowireEeprom* part : {&eeproms.main_pcb(), &eeproms.eeprom()}) {
    uint32_t not_erased = 0;
    for (uint32_t address = 0; address < part->size(); ++address) not_erased += part->Byte(address) != 0xFF;
    EXPECT_EQ(not_erased, 0u);
  }
  screen.Press(kRawClear);
  ASSERT_TRUE(screen.Left());
  EXPECT_EQ(selected, kEepromDeviceEeprom);
}

// The feed stepper sounds the 13 tones one after the other, each until a
// key; the last key stops it.
TEST(DebugMenu, AlertSoundsThirteenTonesOnTheFeedStepper) {
  const uint32_t tones[] = {8372, 9397, 10548, 11175, 12544, 14080, 15804, 16744, 8870, 9956, 11840, 13290, 14917};
  PanelScreen screen([] {
    mechtest::PrepareMechanics();
    MenuDebug();
  });
  auto& steppers = screen.bench().board().steppers();
  GoToItem(screen, kNodeLabels, 15);
  screen.Press(kRawEnter);
  for (uint32_t rate : tones) {
    ASSERT_TRUE(steppers.Running(board::Steppers::kFeed)) << rate;
    const double heard =
        static_cast<double>(board::Steppers::kClockHz) / (2.0 * steppers.HalfPeriod(board::Steppers::kFeed));
    EXPECT_NEAR(heard, rate, rate * 0.002);
    screen.Press(kRawEnter);
  }
  EXPECT_FALSE(steppers.Running(board::Steppers::kFeed));
  EXPECT_EQ(screen.Line(), "Alert           ");
}

// Keys the host presses while a job runs on a bench: each `at` from now.
struct STimedKey {
  vcpu::Nanos at;
  uint32_t raw;
};
void ScheduleKeys(const std::vector<STimedKey>& keys) {
  for (const STimedKey& key : keys) {
    vcpu::TheCpu().ScheduleIn(key.at, [raw = key.raw] { g_cKeyMng.SetRawKey(raw); });
  }
}

// "Erase MSP F/W" through the menu: DEBUG item 28, MSP item 4, then out.
std::vector<STimedKey> EraseMspKeys() {
  std::vector<uint32_t> raw(kModel5310 ? 2 : 8, kRawAdvance);  // item 1 back to 28
  raw.push_back(kRawEnter);
  raw.insert(raw.end(), 3, kRawMenu);
  raw.push_back(kRawEnter);
  std::vector<STimedKey> keys;
  vcpu::Nanos at = 0;
  for (uint32_t key : raw) keys.push_back({at += 50 * vcpu::kMilli, key});
  keys.push_back({at += 30 * vcpu::kSecond, kRawClear});
  keys.push_back({at += 50 * vcpu::kMilli, kRawClear});
  return keys;
}

// The co-processor's program erased from the menu: the chip runs nothing
// until the next start-up programs it again from the package in flash.
TEST(DebugMenu, ErasedCoprocessorIsReprogrammedByTheNextStartUp) {
  board::BoardOptions options = fwtest::BenchOptions();
  {
    fwtest::StoreBench bench(options);
    ScheduleKeys(EraseMspKeys());
    ASSERT_TRUE(bench.Run([] { MenuDebug(); }));
    EXPECT_NE(fwtest::ConsoleText(bench.board()).find("md_erase_main_mem_from_msp = 0"), std::string::npos);
    EXPECT_EQ(bench.board().coprocessor().mode(), board::Msp430::Mode::kNoProgram);
  }
  auto printer = fwtest::BootPrinter(options);
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", 120 * vcpu::kSecond));
  EXPECT_NE(fwtest::ConsoleText(printer->board()).find("write_fw_to_msp = 0"), std::string::npos);
  EXPECT_EQ(printer->board().coprocessor().mode(), board::Msp430::Mode::kRunning);
}

// A co-processor that answers nothing: the erase reports its failure on the
// console, the program stays, and the menu goes on.
TEST(DebugMenu, SilentCoprocessorKeepsItsProgramAndTheMenuGoesOn) {
  fwtest::StoreBench bench(fwtest::BenchOptions());
  board::Msp430& msp = bench.board().coprocessor();
  const std::vector<uint8_t> program = msp.Memory(board::Msp430::kMainStart, board::Msp430::kMainSize);
  msp.SetSilent(true);
  ScheduleKeys(EraseMspKeys());
  ASSERT_TRUE(bench.Run([] { MenuDebug(); }));
  const std::string console = fwtest::ConsoleText(bench.board());
  const size_t logged = console.find("md_erase_main_mem_from_msp = -");
  EXPECT_NE(logged, std::string::npos);
  EXPECT_EQ(msp.Memory(board::Msp430::kMainStart, board::Msp430::kMainSize), program);
}

// The paper-roll simulation counts the roll down on line 1, one figure set
// per step, then blinks its last line until a key.
TEST(DebugMenu, PaperDiameterSimulationCountsTheRollDown) {
  PanelScreen screen([] { MenuDebug(); });
  GoToItem(screen, kNodeLabels, menutest::kPaperDiamCalcItem);
  g_cKeyMng.SetRawKey(kRawEnter);
  screen.bench().RunMore(20 * vcpu::kMilli);
  EXPECT_EQ(screen.Line(), "   0 170.0   0% ");
  std::string last;
  for (int i = 0; i < 4000 && screen.Line() != "Press Any Key   "; ++i) {
    last = screen.Line();
    screen.bench().RunMore(100 * vcpu::kMilli);
  }
  ASSERT_EQ(screen.Line(), "Press Any Key   ");
  menutest::PaperRollFigures figures;
  ASSERT_TRUE(menutest::ReadPaperRollFigures(last, &figures));
  EXPECT_GT(figures.steps, 10);
  EXPECT_TRUE(figures.diameter <= 59.0 || figures.percent == 0) << last;
  screen.Press(kRawEnter);
  EXPECT_EQ(screen.Line(), "Paper Diam Calc ");
}

// The feed, and on the model 5360 the blades found home, as the start-up
// leaves them on a printer with paper set.
void PrepareFeedAndHome() {
  ASSERT_EQ(mechtest::PrepareSequences(), 0);
#if !MODEL_5310
  fwtest::SetPrinterSerial("Y0000001");
#endif
  ASSERT_EQ(StopAllAndHome(), 0);
}

// "Pre Process" moves the paper with the cover closed; with it open the
// run stops at once on the front-lock error and the paper stays.
TEST(DebugMenu, PaperPreProcessStopsOnAnOpenCover) {
  for (bool cover_open : {false, true}) {
    SCOPED_TRACE(cover_open ? "cover open" : "cover closed");
    PanelScreen screen(
        [] {
          PrepareFeedAndHome();
          MenuDebug();
        },
        fwtest::PaperSetOptions());
    board::Board& b = screen.bench().board();
    if (cover_open) b.mechanics().OpenCover();
    const double edge = b.paper_path().LeadingEdge();
    screen.Press(kRawEnter);
    EXPECT_EQ(screen.Line(), "Pre Process     ");
    g_cKeyMng.SetRawKey(kRawEnter);
    screen.bench().RunMore(30 * vcpu::kSecond);
    EXPECT_EQ(screen.Line(), "Pre Process     ");
    EXPECT_EQ(fwtest::ErrorSet(kErrorFrontLockInSequence), cover_open);
    EXPECT_EQ(std::abs(b.paper_path().LeadingEdge() - edge) > 10, !cover_open);
  }
}

// The back-feed test ends once the paper has left the print-position
// sensor, with everything stopped and home.
TEST(DebugMenu, PaperBackTestEndsOnceThePaperLeavesThePrintPositionSensor) {
  PanelScreen screen(
      [] {
        PrepareFeedAndHome();
        MenuDebug();
      },
      fwtest::PaperSetOptions());
  board::Board& b = screen.bench().board();
  GoToItem(screen, kNodeLabels, 21);
  g_cKeyMng.SetRawKey(kRawEnter);
  screen.bench().RunMore(60 * vcpu::kSecond);
  EXPECT_EQ(screen.Line(), "PaperBackTest   ");
  EXPECT_LT(b.paper_path().LeadingEdge(), Mechanics::kPrintPosiLine);
  EXPECT_FALSE(b.mechanics().Level(Mechanics::Sensor::kPrintPosi));
  EXPECT_FALSE(b.steppers().Running(board::Steppers::kFeed));
}

#if !MODEL_5310
// Blades to 922 and 622 dots and home again; a blade that cannot leave
// home fails the first move, and then nothing moves a second time: the
// other blade stays where it was stopped.
TEST(DebugMenu, SlitterDriveGoesHomeOnlyAfterASuccessfulMove) {
  struct Case {
    const char* what;
    bool left_blocked;
  };
  const Case cases[] = {{"free blades", false}, {"left blade blocked at home", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanelScreen screen([] {
      mechtest::PrepareMechanics();
      std::memcpy(g_acPrinterSerialNo, "Y0000001", sizeof g_acPrinterSerialNo);
      ASSERT_EQ(SeqSlittersToHome(kSeqAbortDefault), 0);
      MenuDebug();
    });
    Mechanics& mech = screen.bench().board().mechanics();
    mech.Block(Part::kSlitterLeft, c.left_blocked);
    GoToItem(screen, kNodeLabels, 33);
    g_cKeyMng.SetRawKey(kRawEnter);
    double left_max = 0, right_max = 0;
    for (int i = 0; i < 2000; ++i) {
      screen.bench().RunMore(5 * vcpu::kMilli);
      left_max = std::max(left_max, Dots(mech, Part::kSlitterLeft));
      right_max = std::max(right_max, Dots(mech, Part::kSlitterRight));
    }
    EXPECT_EQ(screen.Line(), "Slitter Drive   ");
    if (c.left_blocked) {
      EXPECT_LT(left_max, 1);
      EXPECT_GT(right_max, 20);
      EXPECT_GT(Dots(mech, Part::kSlitterRight), 20) << "no move home";
    } else {
      EXPECT_NEAR(left_max, 922, 15);
      EXPECT_NEAR(right_max, 622, 15);
      EXPECT_LE(mech.Position(Part::kSlitterLeft), Mechanics::kSlitterHomeReach);
      EXPECT_LE(mech.Position(Part::kSlitterRight), Mechanics::kSlitterHomeReach);
    }
  }
}

// 1000 steps of the slit-pinch stepper. Without its step interrupt the
// count never runs down: the item stops the stepper after 3 s.
TEST(DebugMenu, SlitPinchStepperRunsItsThousandSteps) {
  struct Case {
    const char* what;
    bool step_interrupt;
  };
  for (const Case& c : {Case{"counted", true}, Case{"never counted", false}}) {
    SCOPED_TRACE(c.what);
    PanelScreen screen([&c] {
      mechtest::PrepareMechanics();
      if (c.step_interrupt) BspIrqEnable(5);  // GP7[11]: the slitter stepper's ticks
      g_StpSlitter.ResetDriver();
      MenuDebug();
    });
    board::Steppers& steppers = screen.bench().board().steppers();
    const uint64_t before = steppers.Pulses(board::Steppers::kSlitter);
    GoToItem(screen, kNodeLabels, 31);
    g_cKeyMng.SetRawKey(kRawEnter);
    screen.bench().RunMore(5 * vcpu::kSecond);
    EXPECT_EQ(screen.Line(), "SlitterStepMotor");
    EXPECT_FALSE(steppers.Running(board::Steppers::kSlitter));
    const uint64_t steps = steppers.Pulses(board::Steppers::kSlitter) - before;
    if (c.step_interrupt) {
      EXPECT_EQ(steps, 1000u);
    } else {
      EXPECT_GE(steps, 1000u);
    }
  }
}
#endif

}  // namespace

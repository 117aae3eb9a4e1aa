// The panel menu's top over the cable, on a printer as it leaves the
// factory: the host sets the menu level, presses Menu and reads line 1
// while it walks the list of that level; the entries with figures show the
// printer's own; the host closing its session unwinds every open level; and
// the small entries act on the printer (the USB identity, the fans).
#include "firmware/panel/top_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/mechanism/step_machine.h"
#include "platform/board/flash_image.h"
#include "platform/board/output_monitor.h"
#include "platform/board/paper_path.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/panel/menu_walk.h"
#include "tests/support/cabled_printer.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/remote_panel.h"

namespace {

using board::OutputMonitor;
using fwtest::kRawAdvance;
using fwtest::kRawClear;
using fwtest::kRawEnter;
using fwtest::kRawMenu;
using fwtest::kRawMinus;
using fwtest::kRawPlus;
using Labels = std::vector<std::string>;

std::string ProgramVersion(const char* label) {
  const uint16_t version = board::flash_image::FactoryMainVersion(PRINTER_MODEL);
  char text[32];
  std::snprintf(text, sizeof text, "%s%02X.%02X", label, version >> 8, version & 0xFF);
  return text;
}

// The information entries of a new printer: a new 750-print ribbon, no
// print yet, the factory's program, table (01.00) and FPGA (01.00).
Labels Information() {
  return {kModel5310 ? "REMAIN= 750/ 750" : "REMAIN = 750/750",
          "PRINTED =      0",
          ProgramVersion("MAIN APP = "),
          "TABLE     =01.00",
          "FPGA   Ver.01.00",
          ProgramVersion("MAIN BOOT= ")};
}

Labels Join(Labels a, const Labels& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Labels NormalList() {
  Labels tail = {"STATUS PRINT    "};
  if (!kModel5310) tail.push_back("CLEAR SLITTER   ");
  return Join(Join(Information(), tail), {"Combo Wait Set  ", "Energy Save Mode"});
}

const Labels kServiceEntries = {"DIAGNOSTICS     ", "DENSITY SETUP   ", "PRINT PARAM SET ",
                                "MECHA PARAM SET ", "MAINTENANCE     ", "COOLING HEAD    ",
                                "DRV MODE        ", "TEST PRINT      ", "STATUS PRINT    "};

Labels ServiceList() {
  Labels tail = kModel5310 ? Labels{} : Labels{"CLEAR SLITTER   "};
  return Join(Join(Join(Information(), kServiceEntries), tail),
              {"Combo Wait Set  ", "Auto Rewind Time", "Energy Save Mode"});
}

Labels EngineeringList() {
  return Join(Join(Information(), kServiceEntries),
              {"Log Datas       ", "DEBUG           ", "Combo Wait Set  ", "Auto Rewind Time", "Energy Save Mode"});
}

size_t IndexOf(const Labels& list, const std::string& label) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == label) return i;
  }
  ADD_FAILURE() << label << " not in the list";
  return 0;
}

class TopMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cabled_ = new fwtest::CabledPrinter(fwtest::NewPrinterOptions());
    ASSERT_TRUE(cabled_->Start());
    panel_ = new fwtest::RemotePanel(cabled_->printer(), cabled_->host());
  }
  static void TearDownTestSuite() {
    delete panel_;
    panel_ = nullptr;
    delete cabled_;
    cabled_ = nullptr;
  }
  void SetUp() override {
    if (panel_ == nullptr) GTEST_SKIP() << "no printer";
  }

  // Opens the menu at the level and walks to the entry with Menu.
  static ::testing::AssertionResult OpenAt(uint8_t level, const Labels& list, const std::string& entry) {
    if (!panel_->SetLevel(level)) return ::testing::AssertionFailure() << "level " << int(level);
    ::testing::AssertionResult shown = Open(list[0]);
    for (size_t i = 1; shown && i <= IndexOf(list, entry); ++i) shown = panel_->Press(kRawMenu, list[i]);
    return shown;
  }
  // Menu while the printer is ready; line 1 may still show the last menu.
  static ::testing::AssertionResult Open(const std::string& first) {
    if (!Key(kRawMenu)) return ::testing::AssertionFailure() << "key not sent";
    ::testing::AssertionResult open = panel_->AwaitStatus(kPrinterStatusService);
    return open ? panel_->AwaitLine(first) : open;
  }
  static bool Key(uint8_t raw) { return panel_->Universal({132, 0, raw}) == fwtest::RemotePanel::Bytes{1, 132}; }
  // Clear on a top entry leaves the menu; the state machine reports again.
  static ::testing::AssertionResult Leave() {
    if (!Key(kRawClear)) return ::testing::AssertionFailure() << "key not sent";
    return panel_->AwaitStatus(kPrinterStatusReady);
  }
  static board::Board& board() { return cabled_->printer().board(); }

  static inline fwtest::CabledPrinter* cabled_ = nullptr;
  static inline fwtest::RemotePanel* panel_ = nullptr;
};

// Menu steps through every entry of the level's list and wraps to REMAIN.
TEST_F(TopMenu, MenuWalksTheListOfTheLevelAndWraps) {
  struct Case {
    uint8_t level;
    Labels list;
    size_t entries;
  };
  const Case cases[] = {
      {kMenuLevelNormal, NormalList(), kModel5310 ? 9u : 10u},
      {66, NormalList(), kModel5310 ? 9u : 10u},  // any other level: the normal list
      {kMenuLevelService, ServiceList(), kModel5310 ? 18u : 19u},
      {kMenuLevelEngineering, EngineeringList(), 20u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.level));
    ASSERT_EQ(c.list.size(), c.entries);
    ASSERT_TRUE(OpenAt(c.level, c.list, c.list.back()));
    EXPECT_EQ(panel_->StatusCode(), kPrinterStatusService);
    ASSERT_TRUE(panel_->Press(kRawMenu, c.list[0]));
    ASSERT_TRUE(Leave());
  }
}

// Advance goes back (from REMAIN to the last entry); + and - do nothing on
// an entry of one item.
TEST_F(TopMenu, AdvanceStepsBackAndPlusMinusStay) {
  ASSERT_TRUE(panel_->SetLevel(kMenuLevelNormal));
  ASSERT_TRUE(Open(NormalList()[0]));
  ASSERT_TRUE(panel_->Press(kRawAdvance, "Energy Save Mode"));
  ASSERT_TRUE(panel_->Press(kRawPlus, "Energy Save Mode"));
  ASSERT_TRUE(panel_->Press(kRawMinus, "Energy Save Mode"));
  ASSERT_TRUE(panel_->Press(kRawAdvance, "Combo Wait Set  "));
  ASSERT_TRUE(panel_->Press(kRawMenu, "Energy Save Mode"));
  ASSERT_TRUE(panel_->Press(kRawMenu, NormalList()[0]));
  ASSERT_TRUE(Leave());
}

// Three levels open (top list, the Energy Save node, the value editor): the
// host's closing sub-command or any control transfer ends them all, and the
// main loop takes the level back to normal.
TEST_F(TopMenu, HostClosingTheSessionUnwindsEveryLevel) {
  struct Case {
    const char* how;
    std::function<void()> close;
  };
  const Case cases[] = {
      {"219 (255)", [] { EXPECT_TRUE(panel_->SetLevel(kMenuLevelClosed)); }},
      {"control transfer", [] { panel_->WhileRunning([] { EXPECT_TRUE(cabled_->host().GetStatus(0, 0).ok()); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(OpenAt(kMenuLevelService, ServiceList(), "Energy Save Mode"));
    ASSERT_TRUE(panel_->Press(kRawEnter, "On/Off          "));
    ASSERT_TRUE(panel_->Press(kRawEnter, "On(1)/Off(0):"));
    c.close();
    ASSERT_TRUE(panel_->AwaitStatus(kPrinterStatusReady));
    // Once the keys are heard again.
    EXPECT_TRUE(cabled_->printer().RunUntil([] { return g_ulMenuExitReq == 0; }, 3 * vcpu::kSecond));
    EXPECT_EQ(g_ulMenuLevel, kMenuLevelNormal);
  }
}

// "DLL SN" stores mode 2: the serial number in the descriptors, no device
// ID. The node opens on the current mode.
TEST_F(TopMenu, DrvModeStoresTheChosenModeAndAppliesIt) {
  ASSERT_EQ(SettingValue(kSettingDriverMode), 3);
  ASSERT_TRUE(OpenAt(kMenuLevelService, ServiceList(), "DRV MODE        "));
  ASSERT_TRUE(panel_->Press(kRawEnter, "DRV Mode: DRV SN"));
  ASSERT_TRUE(panel_->Press(kRawMenu, "DRV Mode: DLL SN"));
  // The blanked line's pause does not serve the host: it sees the item again.
  ASSERT_TRUE(Key(kRawEnter));
  EXPECT_TRUE(cabled_->printer().RunUntil([] { return SettingValue(kSettingDriverMode) == 2; }, vcpu::kSecond));
  ASSERT_TRUE(panel_->AwaitLine("DRV Mode: DLL SN"));
  ASSERT_TRUE(panel_->Press(kRawClear, "DRV MODE        "));
  ASSERT_TRUE(Leave());
  fwtest::RawUsbHost::Reply device, id;
  panel_->WhileRunning([&] {
    device = cabled_->host().GetDescriptor(1, 0, 18);
    id = cabled_->host().GetDeviceId(1024);
  });
  ASSERT_EQ(device.data.size(), 18u);
  EXPECT_EQ(device.data[16], 3);  // iSerialNumber
  EXPECT_FALSE(id.ok());
}

TEST_F(TopMenu, CoolingHeadRunsTheThreeFansWhileTheThermistorShows) {
  const OutputMonitor::Output fans[] = {OutputMonitor::kHeadFan1, OutputMonitor::kHeadFan2, OutputMonitor::kIntakeFan};
  ASSERT_TRUE(OpenAt(kMenuLevelService, ServiceList(), "COOLING HEAD    "));
  ASSERT_TRUE(panel_->Press(kRawEnter, "FH.Therm"));
  for (OutputMonitor::Output fan : fans) EXPECT_EQ(board().outputs().Value(fan), 1u) << fan;
  ASSERT_TRUE(panel_->Press(kRawClear, "COOLING HEAD    "));
  for (OutputMonitor::Output fan : fans) EXPECT_EQ(board().outputs().Value(fan), 0u) << fan;
  ASSERT_TRUE(Leave());
}

TEST_F(TopMenu, LogDatasShowsTheWordsInDecimalOrHex) {
  g_aulLogData[255] = 0xFFFFFFFE;
  ASSERT_TRUE(OpenAt(kMenuLevelEngineering, EngineeringList(), "Log Datas       "));
  ASSERT_TRUE(panel_->Press(kRawEnter, "000:           0"));
  ASSERT_TRUE(panel_->Press(kRawMinus, "255:          -2"));
  ASSERT_TRUE(panel_->Press(kRawEnter, "255:    fffffffe"));
  ASSERT_TRUE(panel_->Press(kRawPlus, "000:    00000000"));
  ASSERT_TRUE(panel_->Press(kRawClear, "Log Datas       "));
  ASSERT_TRUE(Leave());
}

#if !MODEL_5310
TEST_F(TopMenu, ClearSlitterAsksFirstAndAnyOtherKeyCancels) {
  ASSERT_TRUE(OpenAt(kMenuLevelNormal, NormalList(), "CLEAR SLITTER   "));
  ASSERT_TRUE(panel_->Press(kRawEnter, "Clear Slitter?  "));
  ASSERT_TRUE(panel_->Press(kRawMenu, "Canceled.       "));
  ASSERT_TRUE(panel_->AwaitLine("CLEAR SLITTER   "));
  ASSERT_TRUE(Leave());
}
#endif

// DEBUG's paper-roll simulation starts from the full roll the start-up
// worked out and counts it down 106 mm a step: as many whole steps as a new
// roll threaded in this printer holds.
TEST_F(TopMenu, DebugPaperDiameterCountsDownAsMuchPaperAsANewRollHolds) {
  ASSERT_TRUE(OpenAt(kMenuLevelEngineering, EngineeringList(), "DEBUG           "));
  ASSERT_TRUE(panel_->Press(kRawEnter, "Paper Cont      "));
  for (uint32_t item = 2; item < menutest::kPaperDiamCalcItem; ++item) ASSERT_TRUE(panel_->Press(kRawMenu, ""));
  ASSERT_TRUE(panel_->Press(kRawMenu, "Paper Diam Calc "));
  // Some 900 steps of 50 ms; then the last figures blink.
  ASSERT_TRUE(Key(kRawEnter));
  ASSERT_TRUE(cabled_->printer().RunFor(50 * vcpu::kSecond));
  ASSERT_TRUE(panel_->AwaitLine("Press Any Key   ", 60 * vcpu::kSecond));
  std::string last;
  for (int poll = 0; poll < 100 && (last = panel_->Line()) == "Press Any Key   "; ++poll) {
    ASSERT_TRUE(cabled_->printer().RunFor(fwtest::RemotePanel::kLinePoll));
  }
  menutest::PaperRollFigures figures;
  ASSERT_TRUE(menutest::ReadPaperRollFigures(last, &figures));
  const double new_roll_mm = board::PaperPath::kNewRollLines * board::PaperPath::kMmPerLine;
  EXPECT_EQ(figures.steps, static_cast<int>(new_roll_mm / menutest::kPaperDiamCalcStepMm)) << last;
  EXPECT_EQ(figures.percent, 0) << last;
  ASSERT_TRUE(panel_->Press(kRawEnter, "Paper Diam Calc "));
  ASSERT_TRUE(panel_->Press(kRawClear, "DEBUG           "));
  ASSERT_TRUE(Leave());
}

// Every key the menu waits for also looks at the front cover.
TEST_F(TopMenu, CoverOpenedInTheMenuIsRaised) {
  ASSERT_TRUE(panel_->SetLevel(kMenuLevelNormal));
  ASSERT_TRUE(Open(NormalList()[0]));
  board().mechanics().OpenCover();
  // Seen once the lock switches have settled.
  EXPECT_TRUE(cabled_->printer().RunUntil([] { return fwtest::ErrorSet(kErrorFrontLockInSequence); }, vcpu::kSecond));
  board().mechanics().CloseCover();
  ASSERT_TRUE(Key(kRawClear));
}

}  // namespace

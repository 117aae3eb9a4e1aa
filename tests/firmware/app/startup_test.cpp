// The application start-up on the simulated board: its log, its results in
// the status the host reads, its reactions to an unconfigured FPGA, broken
// table data, the paper-path mode and the option input; and the main loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "firmware/app/app_main.h"
#include "firmware/app/cond_monitor.h"
#include "firmware/app/event_states.h"
#include "firmware/base/model.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_status.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/lcd.h"
#include "firmware/core/paper_roll.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/mechanism/power_save.h"
#include "platform/board/flash_image.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"

namespace {

namespace fi = board::flash_image;
using board::OutputMonitor;
using fwtest::ErrorSet;
using fwtest::PanelLine;
using vcpu::kMilli;
using vcpu::kSecond;

// The search resumes one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The tests use it mainly to prove that a log line is absent or was printed an
// exact number of times.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A bench board on which firmware code ran first, its settings stored after
// the EEPROM header's default request was answered (as start-up does).
board::BoardOptions Prepared(const std::function<void()>& firmware,
                             board::BoardOptions options = fwtest::BenchOptions()) {
  // The bench and the printer booted later work from the same options, which name the board's
  // state directory, so what the firmware stores here is there at the next boot. The bench is
  // destroyed on return, before the caller can start a printer on that state.
  fwtest::TaskBench bench(options);
  EXPECT_TRUE(bench.Run([&] {
    g_cEepromMng.UpdateHeaderVersion();
    firmware();
  }));
  return options;
}

// Boots a printer and runs it until the main loop's first log line. The hook before gets the board
// ahead of that run, so faults, flash contents and input levels are in place when the firmware
// first looks at them. A boot that misses the limit only records a failure; the caller still gets
// the printer and carries on.
std::unique_ptr<board::Printer> BootToMainLoop(board::BoardOptions options,
                                               const std::function<void(board::Board&)>& before = {}) {
  auto printer = fwtest::BootPrinter(options);
  if (before) before(printer->board());
  EXPECT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  return printer;
}

TEST(StartUp, LogsItsStepsInOrderAndReportsTheEmptyPaperPath) {
  auto printer = fwtest::BootPrinter();
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  // The notice sent before the device attached: initialising.
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x31);
  const std::string text = fwtest::ConsoleText(printer->board());
  std::vector<std::string> lines = {"Motor Enable ON ...",
                                    "PhotoSen LED ON ...",
                                    "Power Save Mode OFF ...",
                                    "[Feed1] Min = 700 Max = 8000 UpTime = 200 DnTime = 250\n",
                                    "[Feed2] Min = 700 Max = 8000 UpTime = 250 DnTime = 250\n",
                                    "[Feed4] Min = 700 Max = 9000 UpTime = 250 DnTime = 250\n",
                                    "[MAIN] IoctlConnectUsb ...",
                                    "fpga ver = ",
                                    "Calculate Rampup Curve ...",
                                    "[Feed1] Min = 700 Max = 8000 UpTime = 200 DnTime = 250\n",
                                    "[MAIN] RollbackFlag = 2 \n"};
  for (int n = 0; n <= 11; ++n) lines.push_back("[debugAimEvCode] " + std::to_string(n) + ": 0x");
  lines.push_back("Paper Diameter Max: 1635 (/10) mm\n");
  lines.push_back("Main Loop ...");
  // The position moves past each match, so every line must come after the one before it, with
  // other output allowed in between. That is why the [Feed1] line can stand twice in the list: the
  // second must be a new print after the ramp curves were calculated.
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after " << text.substr(0, at);
    at = found + line.size();
  }
  EXPECT_EQ(Count(text, "[debugAimEvCode] 12:"), 0u);
  // The clock starts at day 1, month 1, year 0.
  uint8_t clock[board::Rtc::kFields];
  printer->board().rtc().Registers(clock);
  EXPECT_EQ(clock[3], 1);
  EXPECT_EQ(clock[4], 1);
  EXPECT_EQ(clock[5], 0);

  // The first evaluation: a new board has no paper loaded.
  ASSERT_TRUE(printer->RunFor(kSecond));
  EXPECT_EQ(g_pCurrentState, &g_cEventMngNoPaper);
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x11);
  EXPECT_EQ(g_sHostReply.ucErrorGroup, 0x06);
  EXPECT_EQ(g_sHostReply.ucErrorDetail, 0x07);
  // The panel line is compared with its padding, 16 characters in all, so text left over from an
  // earlier message would fail the check.
  EXPECT_EQ(PanelLine(), "No Paper        ");
  EXPECT_TRUE(ErrorSet(0x8222));
}

TEST(StartUp, UnconfiguredFpgaSkipsItsStepsAndReportsAHardError) {
  auto printer = BootToMainLoop(fwtest::BenchOptions(), [](board::Board& b) {
    b.fpga_config().InjectFault(board::FpgaConfig::Fault::kConfDoneStuckLow);
  });
  const std::string text = fwtest::ConsoleText(printer->board());
  EXPECT_TRUE(ErrorSet(0x1000));
  // A normal start prints [Feed1] twice, once early and once after the ramp calculation. Here the
  // early print alone remains, because the FPGA steps, the version line among them, are passed
  // over.
  EXPECT_EQ(Count(text, "[Feed1]"), 1u);
  EXPECT_EQ(Count(text, "fpga ver"), 0u);
  EXPECT_EQ(Count(text, "Calculate Rampup Curve"), 0u);
  ASSERT_TRUE(printer->RunFor(kSecond));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x11);
  EXPECT_EQ(g_sHostReply.ucErrorGroup, 0x01);
  EXPECT_EQ(g_sHostReply.ucErrorDetail, 0x0D);
}

TEST(StartUp, BrokenTableDataRaisesItsFaultAndStillReadsTheHeadType) {
  struct Case {
    fi::TableFault fault;
    uint16_t format;
    uint32_t code;
  };
  // The first case has no fault in the image and differs by its format, 0x0400 instead of 0x0401,
  // which gets a code of its own. The other two share one format, so their codes come from the
  // injected fault.
  const Case cases[] = {{fi::TableFault::kNone, 0x0400, 0x1260},
                        {fi::TableFault::kChecksum, 0x0401, 0x1240},
                        {fi::TableFault::kTooLong, 0x0401, 0x1241}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto printer = BootToMainLoop(fwtest::BenchOptions(), [&](board::Board& b) {
      fi::TableSpec spec;
      spec.fault = c.fault;
      spec.format = c.format;
      // The whole table area is filled with 0xFF first, the state of erased flash, so nothing from
      // an earlier image remains behind a shorter new one. The order matters: filling second would
      // wipe out the image under test.
      b.spi_flash().Load(fi::kTableAddress, std::vector<uint8_t>(fi::kTableImageLimit, 0xFF));
      b.spi_flash().Load(fi::kTableAddress, fi::BuildTableImage(spec));
    });
    EXPECT_TRUE(ErrorSet(c.code));
    EXPECT_EQ(std::string(g_acHeadTypeText), "HeadType:Toshiba");
    EXPECT_EQ(GetStatusItem(kStatusItemHeadType) & 1, 1u);
  }
}

TEST(StartUp, PaperPathModeDecidesTheStartUpActionsAndTheNoPaperError) {
  struct Case {
    int32_t mode;
    bool ribbon_and_reload;
    int32_t mode_after;
    bool no_paper;
  };
  // Modes 0 and 1 are kept and raise no error. Modes 2 and 3 both raise the no-paper error 0x8222,
  // and 3 is stored as 2 by the end of start-up. Only mode 0 asks for the ribbon and paper
  // actions.
  const Case cases[] = {{0, true, 0, false}, {1, false, 1, false}, {2, false, 2, true}, {3, false, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fwtest::TaskBench bench;
    ASSERT_TRUE(bench.Run([&] {
      SettingByNumber(kSettingRollbackFlag)->Set(c.mode);
      // Drops requests already pending, so that the checks below see only what
      // RequestStartupActions adds. The mechanism initialisation is expected in each mode.
      CEventMng::ClearAllActions();
      RequestStartupActions(&g_cEventMngReadyB);
      uint32_t pending = 0;
      CEventMng::IsActionPending(kActionMechaInitialize, &pending);
      EXPECT_EQ(pending, 1u);
      CEventMng::IsActionPending(kActionRibbonInitial, &pending);
      EXPECT_EQ(pending != 0, c.ribbon_and_reload);
      CEventMng::IsActionPending(kActionPaperReload, &pending);
      EXPECT_EQ(pending != 0, c.ribbon_and_reload);
    }));
  }
  // The same cases again through a full boot, with the mode read from the stored settings. The log
  // shows the mode as it was stored, so case 3 prints 3 although the setting reads 2 afterwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto printer = BootToMainLoop(Prepared([&] { SettingByNumber(kSettingRollbackFlag)->Set(c.mode); }));
    EXPECT_NE(fwtest::ConsoleText(printer->board()).find("[MAIN] RollbackFlag = " + std::to_string(c.mode) + " \n"),
              std::string::npos);
    EXPECT_EQ(ErrorSet(0x8222), c.no_paper);
    EXPECT_EQ(SettingValue(kSettingRollbackFlag), c.mode_after);
  }
}

TEST(StartUp, OptionInputSetsTheSlittingSpeedsAndItsOutput) {
  for (bool option : {false, true}) {
    SCOPED_TRACE(option);
    auto printer = BootToMainLoop(fwtest::BenchOptions(), [&](board::Board& b) {
      // The mask picks bit 15 and the last argument gives its level, so the false case drives the
      // input low explicitly instead of relying on the board's default.
      b.fpga().SetInputs(board::Fpga::kSensors, 1u << 15, option ? 1u << 15 : 0);
    });
    constexpr int kGpio0Bit7 = 7;
#if MODEL_5310
    EXPECT_TRUE(printer->board().gpio().Level(kGpio0Bit7)) << "always on";
#else
    EXPECT_EQ(printer->board().gpio().Level(kGpio0Bit7), option);
    EXPECT_EQ(SettingValue(kSettingSlittingMainMaxPps), option ? 4000 : 5024);
    EXPECT_EQ(SettingValue(kSettingSlittingSlitterMaxPps), option ? 6160 : 6400);
    // The top rate is read from the ramp itself, not from the setting. A ramp built before the
    // option input had chosen the speed would still carry the other limit, for example 5024 where
    // 4000 is expected.
    uint32_t top = 0;
    g_cRampSlittingMain.GetTopRate(&top);
    EXPECT_EQ(top, option ? 4000u : 5024u) << "built with the speed in force";
#endif
  }
}

TEST(StartUp, FactoryBoardWithPaperAndRibbonReachesReady) {
  auto printer = BootToMainLoop(fwtest::PaperSetOptions());
  // The mechanisms, the ribbon and the paper are set up first.
  ASSERT_TRUE(printer->RunUntil([] { return g_pCurrentState == &g_cEventMngReadyA; }, 120 * kSecond));
  // Checking again a second later shows that the ready state lasts and was not just passed
  // through, and gives the host status time to follow it.
  ASSERT_TRUE(printer->RunFor(kSecond));
  EXPECT_EQ(g_pCurrentState, &g_cEventMngReadyA);
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_EQ(g_sHostReply.ucErrorGroup, 0x00);
  uint32_t first = 0;
  // A nonzero return is the case without an error group; the group is fetched so that a failure
  // can print it in hex.
  EXPECT_NE(g_cErrorStatus.GetFirstGroup(&first), 0) << std::hex << first;
  // Both stepper drivers were let out of reset.
  EXPECT_FALSE(printer->board().steppers().InReset(0));
  EXPECT_TRUE(kModel5310 || !printer->board().steppers().InReset(1));
}

// What a refused EEPROM file's advice says removing it gives. Without
// eeprom.bin the printer has a factory-new EEPROM: no head-voltage tuning
// ("THV Untuned") and no serial number, the main board keeping its copy;
// without main_pcb.bin it stops with "Data Conflict" and keeps its serial
// number.
TEST(StartUp, AnEepromFileRemovedGivesWhatTheRefusalSays) {
  struct Case {
    const char* removed;
    std::string serial;       // the printer's own
    std::string main_serial;  // what the main board holds
    uint32_t error;           // the hard error it stops with
  };
  board::BoardOptions made = fwtest::NewPrinterOptions();
  // The inner block ends this printer before its state directory is copied below, so the copies
  // are taken from a board that no longer runs.
  std::string factory_serial;
  {
    auto printer = BootToMainLoop(made);
    char serial[9] = {};
    GetSerialNumber(serial);
    factory_serial = serial;
  }
  // The case without eeprom.bin expects a serial number of eight zeros. If the factory number were
  // the same, that case could not tell a lost number from a kept one.
  ASSERT_NE(factory_serial, "00000000");
  // The empty main board number is built as eight zero bytes with an explicit length, since a
  // plain literal would end at its first zero byte and compare as an empty string.
  const Case cases[] = {
      {"eeprom.bin", "00000000", factory_serial, 0x4820},
      {"main_pcb.bin", factory_serial, std::string(8, '\0'), 0x1460},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    // Each case works on its own copy of the made printer's files, so removing one file does not
    // affect the next case.
    board::BoardOptions options = fwtest::FirstStartOptions();
    std::filesystem::copy(made.state_dir, options.state_dir, std::filesystem::copy_options::recursive);
    std::filesystem::remove(options.state_dir + "/" + c.removed);
    auto printer = BootToMainLoop(options);
    ASSERT_TRUE(printer->RunFor(5 * kSecond));
    char serial[9] = {};
    GetSerialNumber(serial);
    EXPECT_EQ(std::string(serial), c.serial);
    std::string main_serial;
    // Bytes 20 to 27 of the main board's EEPROM hold its copy of the serial number. They are read
    // from the simulated part directly, apart from what the firmware reports through
    // GetSerialNumber.
    for (uint32_t i = 0; i < 8; ++i)
      main_serial += static_cast<char>(printer->board().eeproms().main_pcb().Byte(20 + i));
    EXPECT_EQ(main_serial, c.main_serial);
    EXPECT_TRUE(ErrorSet(c.error));
    EXPECT_EQ(g_pCurrentState, &g_cEventMngHError);
  }
}

constexpr OutputMonitor::Output kSaveLines[] = {OutputMonitor::kBoardLine12, OutputMonitor::kPhotoSensorLed,
                                                OutputMonitor::kBoardLine3, OutputMonitor::kBoardLine1,
                                                OutputMonitor::kHeadVoltage};

// A board with paper set, power save on or off with its idle time, booted
// until the idle ready state.
std::unique_ptr<board::Printer> ReadyPrinter(int32_t on, int32_t minutes) {
  // The settings are stored on a board with paper set, and the same options are then booted, so
  // the idle time is in force from the start of the run.
  board::BoardOptions options = Prepared(
      [&] {
        SettingByNumber(kSettingPowerSaveOn)->Set(on);
        SettingByNumber(kSettingPowerSaveTime)->Set(minutes);
      },
      fwtest::PaperSetOptions());
  auto printer = BootToMainLoop(options);
  EXPECT_TRUE(printer->RunUntil([] { return g_pCurrentState == &g_cEventMngReadyA; }, 120 * kSecond));
  return printer;
}

// Level 1 means awake and 0 means power save. The two preheat settings must follow the output
// lines, so a change that switches only the hardware fails here.
void ExpectSaveLines(board::Board& b, uint32_t level) {
  for (OutputMonitor::Output line : kSaveLines) EXPECT_EQ(b.outputs().Value(line), level) << line;
  EXPECT_EQ(SettingValue(kSettingPreheatSwReady), static_cast<int32_t>(level));
  EXPECT_EQ(SettingValue(kSettingPreheatSwPrint), static_cast<int32_t>(level));
}

TEST(PowerSave, IdleReadyEntersAfterItsTimeAndAnActionLeavesIt) {
  auto printer = ReadyPrinter(1, 1);
  board::Board& b = printer->board();
  // Start of the idle measurement, taken as soon as the ready state is reached. The stored time is
  // one minute, so the entry must fall between 59 and 61 seconds after this point.
  const vcpu::Nanos ready = vcpu::TheCpu().Now();
  ExpectSaveLines(b, 1);
  // The flag turns 1 before the entry is complete. The lines are therefore checked only after the
  // log has reported the entry.
  ASSERT_TRUE(printer->RunUntil([] { return g_ulPowerSaveActive == 1; }, 70 * kSecond));
  const vcpu::Nanos idle = vcpu::TheCpu().Now() - ready;
  EXPECT_GE(idle, 59 * kSecond);
  EXPECT_LE(idle, 61 * kSecond);
  // Entering ramps the head voltage to its default first.
  ASSERT_TRUE(printer->RunUntilConsole("Power save entered @void power_save_mode::Enter()", 5 * kSecond));
  ExpectSaveLines(b, 0);
  EXPECT_FALSE(b.head_supply().Enabled());

  // Clears the entry messages, so the text searched at the end holds only what the exit printed.
  b.ClearConsole();
  const vcpu::Nanos asked = vcpu::TheCpu().Now();
  CEventMng::RequestAction(kActionLedBlink);  // the CPU is paused: a plain word
  ASSERT_TRUE(printer->RunUntil([] { return g_ulPowerSaveActive == 0; }, kSecond));
  // The exit takes about 1100 ms before the requested action begins: a second for the head voltage
  // and 100 ms after the LED. The 1500 ms cover both.
  ASSERT_TRUE(printer->RunFor(1500 * kMilli));
  ExpectSaveLines(b, 1);
  EXPECT_TRUE(b.head_supply().Enabled());
  // The head voltage comes up for a second (of millisecond ticks) before
  // the sensors' LED, and the action starts 100 ms after that.
  const vcpu::Nanos line_up = b.outputs().History(OutputMonitor::kBoardLine12).back().time;
  const vcpu::Nanos led_lit = b.outputs().History(OutputMonitor::kPhotoSensorLed).back().time;
  EXPECT_GE(line_up, asked);
  // A wait counted in ticks can begin partway through one and so end up to a tick early: 1000
  // ticks may last just over 999 ms. The later limit of 1099 ms is this one plus the 100 ms pause.
  EXPECT_GE(led_lit - line_up, 999 * kMilli);
  const auto& power_led = b.outputs().History(OutputMonitor::kPowerLed);
  ASSERT_FALSE(power_led.empty());
  EXPECT_GE(power_led.back().time - line_up, 1099 * kMilli) << "the blinking began after the exit";
  const std::string text = fwtest::ConsoleText(b);
  const size_t exit = text.find(" msec needed to exit from power save mode\n");
  ASSERT_NE(exit, std::string::npos) << text;
  // Steps back from the message to the start of its line and reads the number there, so "1003 msec
  // needed" gives 1003. With no line break before it, rfind returns npos, and adding 1 wraps to 0,
  // the start of the text.
  EXPECT_GE(std::stoi(text.substr(text.rfind('\n', exit) + 1)), 1000);
  EXPECT_NE(text.find("Power save exited @void power_save_mode::Exit()\n"), std::string::npos);
}

TEST(PowerSave, DisabledItEntersOnlyOnAHostRequestOnce) {
  auto printer = ReadyPrinter(0, 0);
  board::Board& b = printer->board();
  // The idle time is zero here as well, yet nothing happens for two seconds: the time counts only
  // while power save is switched on.
  ASSERT_TRUE(printer->RunFor(2 * kSecond));
  EXPECT_EQ(g_ulPowerSaveActive, 0u);
  RequestPowerSaveNow();
  ASSERT_TRUE(printer->RunUntilConsole("Power save entered @void power_save_mode::Enter()", 5 * kSecond));
  EXPECT_EQ(g_ulPowerSaveActive, 1u);
  // The request is used up by the entry. Were it left set, the idle printer would go back to power
  // save after the action below had woken it.
  EXPECT_EQ(g_ucPowerSaveRequest, 0u);
  ExpectSaveLines(b, 0);
  CEventMng::RequestAction(kActionLedBlink);
  ASSERT_TRUE(printer->RunFor(8 * kSecond));
  EXPECT_EQ(g_ulPowerSaveActive, 0u) << "not entered again";
  ExpectSaveLines(b, 1);
}

// A zero idle time enters at the first idle check; opening the cover then
// must not take the dark paper sensors for a missing paper.
TEST(PowerSave, ZeroTimeEntersAtOnceAndThePaperCheckWaitsForTheLight) {
  auto printer = ReadyPrinter(1, 0);
  board::Board& b = printer->board();
  // Entered on the first pass, left by the step into the state, entered
  // again on the next pass (ramping down the voltage the preheat set).
  ASSERT_TRUE(printer->RunUntil([&] { return Count(fwtest::ConsoleText(b), "Power save entered") == 2; }, 5 * kSecond));
  ASSERT_EQ(g_ulPowerSaveActive, 1u);
  b.mechanics().OpenCover();
  ASSERT_TRUE(printer->RunUntil([] { return g_pCurrentState == &g_cEventMngCoverOpen; }, 2 * kSecond));
  ASSERT_TRUE(printer->RunFor(2 * kSecond));
  EXPECT_EQ(g_ulPowerSaveActive, 0u);
  EXPECT_FALSE(ErrorSet(0x8220));
  // Start-up leaves this flag at 2 when it reports missing paper, so the 0 shows that the paper is
  // still taken as loaded.
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), 0);
}

TEST(FeedRamps, GroupWithMaximumBelowMinimumKeepsItsTable) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // A table's steps: its last index and its entries up to there.
    auto steps = [](CRampTable& table) {
      // GetTable hands out a pointer into the ramp's own table, so the entries are copied; the
      // rebuild below could otherwise change both sides of the comparison. GetCount gives the last
      // index, hence the + 1 for the end.
      uint32_t* entries = nullptr;
      uint32_t last = 0;
      table.GetTable(&entries);
      table.GetCount(&last);
      return std::vector<uint32_t>(entries, entries + last + 1);
    };
    BuildFeedRampTables();
    const std::vector<uint32_t> feed_back = steps(g_cRampPaperFeedBackUp);
    const std::vector<uint32_t> next_print = steps(g_cRampNextPrintPosiUp);
    SettingByNumber(kSettingPaperFeedBackMaxPps)->Set(500);  // below its Min
    // A valid change in a second group proves that the rebuild really ran, and that one refused
    // group does not hold up the others.
    SettingByNumber(kSettingNextPrintPosiMaxPps)->Set(4000);
    BuildFeedRampTables();
    EXPECT_EQ(steps(g_cRampPaperFeedBackUp), feed_back);
    EXPECT_NE(steps(g_cRampNextPrintPosiUp), next_print);
  }));
}

TEST(PaperRoll, DiameterFromLengthWithinCoreAndLargestRoll) {
  EXPECT_DOUBLE_EQ(CalcRollDiameter(0.0), 59.0);
  // About 163.536 mm, which agrees with the 1635 tenths of a millimetre that start-up logs as the
  // largest diameter. Longer paper is limited to 170 and a negative length to the core's 59.
  EXPECT_GE(CalcRollDiameter(97186.0), 163.536);
  EXPECT_LT(CalcRollDiameter(97186.0), 163.537);
  EXPECT_DOUBLE_EQ(CalcRollDiameter(200000.0), 170.0);
  EXPECT_DOUBLE_EQ(CalcRollDiameter(-1000.0), 59.0);
}

TEST(PaperRoll, RemainingPercentOfTheFullRoll) {
  // The percentage is measured against this global, so it is set to the full roll first. The last
  // line of the test puts 170.0 back for tests that run later in the same process.
  g_dPaperDiameterMax = CalcRollDiameter(97186.0);
  // Starts at a value that no check accepts, so a call that leaves the output unwritten fails.
  double percent = -1.0;
  EXPECT_DOUBLE_EQ(CalcPaperRoll(&percent, 59.0, 0.0), 59.0);
  EXPECT_DOUBLE_EQ(percent, 0.0);
  EXPECT_NEAR(CalcPaperRoll(&percent, g_dPaperDiameterMax, 0.0), g_dPaperDiameterMax, 1e-9);
  EXPECT_NEAR(percent, 100.0, 1e-9);
  // More used than the roll holds: the bare core, never NaN.
  EXPECT_DOUBLE_EQ(CalcPaperRoll(&percent, 100.0, 1e6), 59.0);
  EXPECT_DOUBLE_EQ(percent, 0.0);
  g_dPaperDiameterMax = 170.0;
}

}  // namespace

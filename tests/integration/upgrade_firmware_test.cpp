// The upgrade tool against the real firmware of both models: the printer
// programs run as child processes on a private bus, each on a state
// directory of its own; the tool runs as a child process in a folder that
// holds the INI files, the images and the SDK library.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "platform/board/flash_image.h"
#include "platform/board/packages/upgrade_files.h"
#include "tests/host/upgrade/tool_support.h"
#include "tests/integration/printer_process.h"
#include "tests/platform/usb/fake_device.h"
#include "tests/support/poll_until.h"

namespace {

namespace fi = board::flash_image;
namespace uf = board::upgrade_files;
using hosttest::PollUntil;
using hosttest::PrinterProcess;
using testsupport::ReadFile;
using upgradetest::Count;
using upgradetest::Find;
using upgradetest::RunTool;
using upgradetest::TempDir;
using upgradetest::ToolRun;
using Bytes = std::vector<uint8_t>;

// Measured on the simulated printers, with margin: a main package is
// written a second or two after its last byte, and a printer that restarts
// after a table image answers again about a second and a half later. The
// tool waits the whole restart wait after a table image, and a run whose
// update a power cut ended may wait out the time-out, so both are a few
// times what they cover, for a loaded machine.
constexpr int kTimeOutSeconds = 20;
constexpr int kRestartWaitMs = 6000;
// A new board's first start-up programs one page of the serial flash; a
// power cut counts from the program's start.
constexpr uint32_t kStartUpPrograms = 1;

Bytes FlashBytes(const std::string& stateDir, uint32_t address, size_t count) {
  const std::string flash = ReadFile(stateDir + "/spi_flash.bin");
  if (flash.size() < address + count) return {};
  return Bytes(flash.begin() + address, flash.begin() + address + long(count));
}

class UpgradeOnFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PRINTER_USB_BUS", bus_.path().c_str(), 1);
    ::setenv("WIN32_MUTEX_DIR", mutexes_.path().c_str(), 1);
    work_.LinkSdk(SDK_LIBRARY_FILE);
  }

  void TearDown() override {
    printers_.clear();  // saves their state
    if (HasFailure()) {
      for (const auto& dir : stateDirs_)
        std::cerr << ReadFile(dir->File("console.out")) << ReadFile(dir->File("console.err"));
    }
  }

  // model 5360 first, then 5310; `options` for the 5360's program.
  void StartPrinters(const std::vector<int>& models, const std::vector<std::string>& options = {}) {
    for (int model : models) {
      stateDirs_.push_back(std::make_unique<TempDir>());
      printers_.push_back(std::make_unique<PrinterProcess>(model == 5310 ? FWMAIN_5310 : FWMAIN_5360,
                                                           stateDirs_.back()->path(),
                                                           model == 5360 ? options : std::vector<std::string>()));
      ASSERT_TRUE(printers_.back()->Start());
    }
    // New printers leave the factory with serial numbers of their own, by
    // which the tool tells them apart.
    ASSERT_TRUE(WaitListed(models.size()));
  }

  // Every printer answers the SDK.
  static bool WaitListed(size_t count) {
    return PollUntil(
        [&] {
          SdkResultCode rc = 0;
          if (pxrusb_open(&rc) == 0) return false;
          BYTE list[PXRUSB_MAX_PRINTERS];
          const bool all = pxrusb_listupPrinter(list) == count;
          pxrusb_close();
          return all;
        },
        std::chrono::seconds(60));
  }

  // Calls the SDK with the one printer on the bus selected.
  static bool WithThePrinter(const std::function<bool()>& call) {
    SdkResultCode rc = 0;
    BYTE list[PXRUSB_MAX_PRINTERS];
    const bool done = pxrusb_open(&rc) != 0 && pxrusb_listupPrinter(list) == 1 &&
                      pxrusb_selectPrinter(list[0], &rc) != PXRUSB_NO_PRINTER && call();
    pxrusb_close();
    return done;
  }

  // The one printer on the bus answers ready.
  static bool WaitReady() {
    return PollUntil(
        [] {
          return WithThePrinter([] {
            SdkResultCode rc = 0;
            return pxrusb_status(&rc) != 0 && rc == SDK_RC_OK;
          });
        },
        std::chrono::seconds(60));
  }

  // The console of the printer program on `stateDir` shows the texts in
  // their order, within a minute.
  static bool ConsoleShowsInTurn(const std::string& stateDir, const std::vector<std::string>& texts) {
    return PollUntil(
        [&] {
          const std::string console = ReadFile(stateDir + "/console.out");
          size_t at = 0;
          for (const std::string& text : texts) {
            at = console.find(text, at);
            if (at == std::string::npos) return false;
          }
          return true;
        },
        std::chrono::seconds(60));
  }

  // Each model's INI: its MAIN, whose download the tool waits on through the
  // printer's status, then the TABLE image, after which the printer restarts
  // itself into both.
  void WriteSet(uf::MainFile main5360, uf::MainFile main5310, uf::TableFile table, int force = 0) {
    main5310.model = 5310;
    main5360.model = 5360;
    ASSERT_TRUE(uf::WriteFile(work_.File("main5360.bin"), uf::BuildMainFile(main5360)));
    ASSERT_TRUE(uf::WriteFile(work_.File("main5310.bin"), uf::BuildMainFile(main5310)));
    ASSERT_TRUE(uf::WriteFile(work_.File("table.bin"), uf::BuildTableFile(table)));
    for (int model : {5360, 5310}) {
      uf::IniFile ini;
      ini.main_path = model == 5360 ? "main5360.bin" : "main5310.bin";
      ini.main_reset = 1;
      ini.table_path = "table.bin";
      ini.table_reset = 0;
      ini.table_wait_ms = kRestartWaitMs;
      ini.main_time_out_s = kTimeOutSeconds;
      ini.table_time_out_s = kTimeOutSeconds;
      ini.force = force;
      ASSERT_TRUE(uf::WriteFile(work_.File(std::to_string(model) + ".ini"), uf::BuildIniText(ini)));
    }
  }

  ToolRun Run() { return RunTool(work_.path(), {"5310.ini", "5360.ini"}); }

  usbtest::TempBus bus_;
  TempDir mutexes_;
  TempDir work_;
  std::vector<std::unique_ptr<TempDir>> stateDirs_;
  std::vector<std::unique_ptr<PrinterProcess>> printers_;
};

// Runs that take minutes: a suite of their own, which the sanitizer run
// leaves out.
class UpgradeAcrossModels : public UpgradeOnFirmware {};

TEST_F(UpgradeAcrossModels, BothModelsAreBroughtUpToDateInOneRunAndSkippedInTheNext) {
  StartPrinters({5360, 5310});
  uf::MainFile main;
  uf::TableFile table;
  WriteSet(main, main, table);
  ToolRun run = Run();
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Count(run.out, "Downloading MAIN file... ["), 2u);
  EXPECT_EQ(Count(run.out, "Finished." + std::string(50, ' ') + "\n"), 2u);
  EXPECT_EQ(Count(run.out, "Finished." + std::string(51, ' ') + "\n"), 2u);
  EXPECT_EQ(Count(run.out, "Restart the Printer.\n"), 0u);
  EXPECT_EQ(Count(run.out, "\n----- MAIN -----\nProgram Name  = MAIN"), 2u);
  EXPECT_EQ(Count(run.out, "Version       = 04.38 \n"), 2u);
  EXPECT_NE(Find(run.out, "5310 found.\n"), std::string::npos);
  EXPECT_NE(Find(run.out, "5360 found.\n"), std::string::npos);

  run = Run();
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "Skip MAIN downloading... ["), 2u);
  EXPECT_EQ(Count(run.out, "Skip Table downloading... ["), 2u);

  WriteSet(main, main, table, 1);
  run = Run();
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "Downloading MAIN file... ["), 2u);
  EXPECT_EQ(Count(run.out, "Downloading TABLE file... ["), 2u);

  // The printers keep what they were sent.
  printers_.clear();
  for (int i = 0; i < 2; ++i) {
    main.model = i == 0 ? 5360 : 5310;
    const Bytes package = uf::BuildMainFile(main), image = uf::BuildTableFile(table);
    EXPECT_EQ(FlashBytes(stateDirs_[i]->path(), fi::kMainAddress, package.size()), package);
    EXPECT_EQ(FlashBytes(stateDirs_[i]->path(), fi::kTableAddress, image.size()), image);
  }
}

// Images the printer refuses, one run each, a table image and a main
// package on a printer of each model: the tool says so at once with the
// printer's reason, and the printer keeps what it had. Each refusal leaves
// its error standing until the printer restarts; the next run's good images
// are judged by their own update states, so both are written and the printer
// restarts into them.
TEST_F(UpgradeOnFirmware, ARefusedImageIsNamedWithItsReasonAndTheNextGoodRunWritesItsImages) {
  uf::MainFile badSum;
  badSum.fault = uf::MainFault::kBadSum;
  uf::TableFile badTable;
  badTable.fault = uf::TableFault::kBadSum;
  struct Case {
    const char* what;
    bool main;
    uf::MainFile mainFile;
    uf::TableFile tableFile;
    size_t cutTo;  // the file's first bytes only (0: the whole file)
  };
  // The table first: the main package's error is the one the printer shows
  // over the table's, so each refusal shows an error of its own.
  const Case cases5360[] = {{"a table image cut short", false, {}, {}, 1000},
                            {"a package with a bad sum", true, badSum, {}, 0}};
  const Case cases5310[] = {{"a table image with a bad sum", false, {}, badTable, 0},
                            {"a package cut short", true, {}, {}, 100000}};
  for (int model : {5360, 5310}) {
    SCOPED_TRACE(model);
    printers_.clear();
    StartPrinters({model});
    ASSERT_TRUE(WaitReady());
    for (const Case& c : model == 5360 ? cases5360 : cases5310) {
      SCOPED_TRACE(c.what);
      uf::MainFile main = c.mainFile;
      main.model = model;
      Bytes image = c.main ? uf::BuildMainFile(main) : uf::BuildTableFile(c.tableFile);
      if (c.cutTo != 0) image.resize(c.cutTo);
      ASSERT_TRUE(uf::WriteFile(work_.File(c.main ? "main.bin" : "table.bin"), image));
      uf::IniFile ini;
      ini.main_path = c.main ? "main.bin" : "None";
      ini.main_reset = 1;
      ini.table_path = c.main ? "None" : "table.bin";
      ini.table_reset = 1;
      ini.main_time_out_s = kTimeOutSeconds;
      ini.table_time_out_s = kTimeOutSeconds;
      for (int m : {5360, 5310}) {
        ASSERT_TRUE(uf::WriteFile(work_.File(std::to_string(m) + ".ini"), uf::BuildIniText(ini)));
      }
      const ToolRun run = Run();
      EXPECT_EQ(run.exit, 1);
      EXPECT_NE(Find(run.err, std::string("The printer refused the ") + (c.main ? "MAIN" : "TABLE") +
                                  " file: control error " + (c.main ? "15" : "19") + ": "),
                std::string::npos)
          << run.out << run.err;
      EXPECT_EQ(Find(run.out, "Timeout error"), std::string::npos) << run.out;
      EXPECT_EQ(Find(run.out, "Completed firmware upgrade."), std::string::npos) << run.out;
    }
    const std::string stateDir = stateDirs_.back()->path();
    const Bytes factory = fi::BuildMainPackage(fi::FactoryMainPackage(model));
    EXPECT_TRUE(FlashBytes(stateDir, fi::kMainAddress, factory.size()) == factory);

    uf::MainFile main;
    WriteSet(main, main, uf::TableFile());
    const ToolRun run = Run();
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(Find(run.out, "Version       = 04.38 \n\n----- TABLE -----\n"), std::string::npos) << run.out;
    EXPECT_NE(Find(run.out, "Version       = 01.01 \nCompleted firmware upgrade.\n"), std::string::npos) << run.out;
    // The printer's program tells the restart into the new images, and the
    // ready that follows it.
    EXPECT_TRUE(
        ConsoleShowsInTurn(stateDir, {": the board restarts (a reset after a firmware update)\n", ": ready at "}));
    printers_.clear();
    main.model = model;
    const Bytes package = uf::BuildMainFile(main);
    EXPECT_TRUE(FlashBytes(stateDir, fi::kMainAddress, package.size()) == package);
  }
}

// The power fails early, mid-way, near the end and at the end of the 5360's
// main update, and during a table update: the printer starts again, and the
// next run brings it up to date (the INI of the main cases names the table
// image too, after which the printer restarts itself), its co-processor
// included, whose program the package changes: the co-processor still runs
// the old program, whose loader password the cut took out of the flash with
// the old package. A cut at the end may fall on the header, after the
// co-processor's update: the printer is up to date with its main package
// then, and the next run skips it.
enum class CutAt { kEarly, kMidWay, kNearTheEnd, kAtTheEnd, kTable };

class UpgradePowerCut : public UpgradeOnFirmware, public ::testing::WithParamInterface<CutAt> {};

TEST_P(UpgradePowerCut, TheUpdateIsDoneAgainByTheNextRun) {
  // The main update keeps the running co-processor program's password (one
  // page program), programs its package from byte 64 on, then the header.
  const uint32_t mainPages = uint32_t((uf::BuildMainFile(uf::MainFile()).size() + 255) / 256) + 1;
  const CutAt cut = GetParam();
  const uint32_t programs = kStartUpPrograms + 1 +
                            (cut == CutAt::kEarly        ? 8
                             : cut == CutAt::kMidWay     ? mainPages / 2
                             : cut == CutAt::kNearTheEnd ? mainPages - 3
                             : cut == CutAt::kAtTheEnd   ? mainPages - 1
                                                         : 100);
  StartPrinters({5360}, {"--power-cut-after-programs", std::to_string(programs)});
  uf::MainFile main;
  main.coprocessor_release = 1;
  WriteSet(main, main, uf::TableFile());
  if (cut == CutAt::kTable) {
    uf::IniFile ini;
    ini.main_path = "None";
    ini.table_path = "table.bin";
    ini.table_reset = 0;
    ini.table_wait_ms = kRestartWaitMs;
    ASSERT_TRUE(uf::WriteFile(work_.File("5360.ini"), uf::BuildIniText(ini)));
  }
  ToolRun run = Run();
  EXPECT_EQ(run.exit, 1) << run.out << run.err;
  ASSERT_TRUE(WaitListed(1));
  EXPECT_TRUE(ConsoleShowsInTurn(stateDirs_[0]->path(), {": the board restarts (a power cut)\n"}));
  run = Run();
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  if (cut != CutAt::kAtTheEnd) {
    EXPECT_EQ(Find(run.out, "Downloading MAIN file... [") != std::string::npos, cut != CutAt::kTable) << run.out;
  }
  EXPECT_NE(Find(run.out, "Downloading TABLE file... ["), std::string::npos) << run.out;
  EXPECT_NE(Find(run.out, "Version       = 01.01 \n"), std::string::npos) << run.out;
  if (cut != CutAt::kTable) {
    EXPECT_NE(Find(run.out, "Version       = 04.38 \n"), std::string::npos) << run.out;
    printers_.clear();
    // The file holds the information memory, then the program.
    const std::string coprocessor = ReadFile(stateDirs_[0]->File("msp430.bin"));
    EXPECT_TRUE(coprocessor.size() > 256 &&
                Bytes(coprocessor.begin() + 256, coprocessor.end()) == fi::CoprocessorProgram(main.coprocessor_release))
        << "the co-processor runs another program than the package's";
  }
}

const char* const kCutNames[] = {"Early", "MidWay", "NearTheEnd", "AtTheEnd", "DuringATableUpdate"};

void PrintTo(CutAt cut, std::ostream* os) { *os << kCutNames[int(cut)]; }

std::string CutName(const ::testing::TestParamInfo<CutAt>& info) { return kCutNames[int(info.param)]; }

INSTANTIATE_TEST_SUITE_P(UpgradeOnFirmware, UpgradePowerCut,
                         ::testing::Values(CutAt::kEarly, CutAt::kMidWay, CutAt::kNearTheEnd, CutAt::kAtTheEnd,
                                           CutAt::kTable),
                         CutName);

}  // namespace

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
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "platform/board/flash_image.h"
#include "platform/board/packages/upgrade_files.h"
#include "tests/host/upgrade/tool_support.h"
#include "tests/integration/poll_until.h"
#include "tests/integration/printer_process.h"
#include "tests/platform/usb/fake_device.h"

namespace {

namespace fi = board::flash_image;
namespace uf = board::upgrade_files;
using hosttest::PollUntil;
using hosttest::PrinterProcess;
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
      for (const auto& dir : stateDirs_) std::cerr << ReadFile(dir->File("console.log"));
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

TEST_F(UpgradeOnFirmware, APackageWithABadSumIsRefusedAndTheRunTimesOut) {
  StartPrinters({5360});
  // The package a new board leaves the factory with.
  const Bytes package = fi::BuildMainPackage(fi::FactoryMainPackage(5360));
  uf::MainFile main;
  main.fault = uf::MainFault::kBadSum;
  WriteSet(main, main, uf::TableFile());
  uf::IniFile ini;
  ini.main_path = "main5360.bin";
  ini.main_reset = 1;
  ini.main_time_out_s = 5;
  ASSERT_TRUE(uf::WriteFile(work_.File("5360.ini"), uf::BuildIniText(ini)));
  const ToolRun run = Run();
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(Find(run.out, "Timeout error ...\n"), std::string::npos) << run.out;
  printers_.clear();
  EXPECT_TRUE(FlashBytes(stateDirs_[0]->path(), fi::kMainAddress, package.size()) == package);
}

// The power fails early, mid-way and near the end of the 5360's main
// update, and during a table update: the printer starts again, and the next
// run brings it up to date (the INI of the main cases names the table image
// too, after which the printer restarts itself). The package keeps the
// co-processor's program: the cut took the running program's image, and
// with it the loader's password, out of the flash, so only a co-processor
// that already runs the new image's program opens again.
// Where the power fails: early, mid-way or near the end of the main
// package's programs, or during a table update.
enum class CutAt { kEarly, kMidWay, kNearTheEnd, kTable };

class UpgradePowerCut : public UpgradeOnFirmware, public ::testing::WithParamInterface<CutAt> {};

TEST_P(UpgradePowerCut, TheUpdateIsDoneAgainByTheNextRun) {
  // The main update programs its package from byte 64 on, then the header.
  const uint32_t mainPages = uint32_t((uf::BuildMainFile(uf::MainFile()).size() + 255) / 256) + 1;
  const bool table = GetParam() == CutAt::kTable;
  const uint32_t programs = kStartUpPrograms + (GetParam() == CutAt::kEarly        ? 8
                                                : GetParam() == CutAt::kMidWay     ? mainPages / 2
                                                : GetParam() == CutAt::kNearTheEnd ? mainPages - 2
                                                                                   : 100);
  StartPrinters({5360}, {"--power-cut-after-programs", std::to_string(programs)});
  uf::MainFile main;
  main.coprocessor_release = 0;
  WriteSet(main, main, uf::TableFile());
  if (table) {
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
  run = Run();
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_NE(Find(run.out, table ? "Downloading TABLE file... [" : "Downloading MAIN file... ["), std::string::npos);
  EXPECT_NE(Find(run.out, table ? "Version       = 01.01 \n" : "Version       = 04.38 \n"), std::string::npos);
}

const char* const kCutNames[] = {"Early", "MidWay", "NearTheEnd", "DuringATableUpdate"};

void PrintTo(CutAt cut, std::ostream* os) { *os << kCutNames[int(cut)]; }

std::string CutName(const ::testing::TestParamInfo<CutAt>& info) { return kCutNames[int(info.param)]; }

INSTANTIATE_TEST_SUITE_P(UpgradeOnFirmware, UpgradePowerCut,
                         ::testing::Values(CutAt::kEarly, CutAt::kMidWay, CutAt::kNearTheEnd, CutAt::kTable), CutName);

}  // namespace

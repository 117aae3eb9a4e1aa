// The upgrade tool against fake printers of both models on a private bus:
// the command line, the SDK library, the model and version checks, the
// downloads with their confirmation, and the restart rule.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/board/flash_image.h"
#include "platform/board/packages/upgrade_files.h"
#include "tests/host/sdk/fake_printer.h"
#include "tests/host/upgrade/tool_support.h"

namespace {

namespace uf = board::upgrade_files;
using sdktest::Bytes;
using upgradetest::Count;
using upgradetest::Find;
using upgradetest::RunTool;
using upgradetest::TempDir;

constexpr uint8_t kMainStateShift = 2;
constexpr uint8_t kTableStateShift = 6;

SProgramInfo Program(const std::string& name, const std::string& type, uint8_t major, uint8_t minor) {
  SProgramInfo p{};
  std::memcpy(p.acName, name.data(), std::min(name.size(), sizeof p.acName));
  std::memcpy(p.acType, type.data(), std::min(type.size(), sizeof p.acType));
  std::memcpy(p.acDate, "2024/01/15", sizeof p.acDate);
  p.ucMajor = major;
  p.ucMinor = minor;
  return p;
}

int HexDigit(uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// What a fake printer does with an image it receives.
enum class Job {
  kWrites,        // rewrites, then reports state 2 and the image's version
  kWritesUnseen,  // the same before the host looks: never reports rewriting
  kFails,         // rewrites, then reports state 3
  kRefuses,       // shows its control error at once (a table's state 3 too), until it restarts
  kKeepsVersion,  // reports state 2 but still the old version
};

// A fake printer of a model with an update job of its own, run in step with
// the host, never against its clock: an image sent with the no-self-reset
// flag is reported "rewriting" until the host has read that status once
// (and, while the test holds it, longer), then done as the test chose, the
// status shown before it shown again; one sent without the flag is done at
// once, as by a printer that wrote it and restarted before the host's wait
// ended. A restart clears the update states and the error shown.
class FakeModelPrinter {
 public:
  FakeModelPrinter(const std::string& bus, int model, const std::string& serial) : model_(model) {
    sdktest::FakePrinterOptions o;
    o.busDir = bus;
    o.name = "PRN-" + serial;
    o.productId = model == 5310 ? kUsbProductId5310 : kUsbProductId5360;
    o.serial = serial;
    printer_ = std::make_unique<sdktest::FakePrinter>(o);
    printer_->SetProgramInfo(1, Program(board::flash_image::BootProgramName(model), "PXR-R7710 BOOT", 1, 0));
    const uint16_t factory = board::flash_image::FactoryMainVersion(model);
    SetVersions(uint8_t(factory >> 8), uint8_t(factory), 0x01, 0x00);
    printer_->OnDataReceived([this](const sdktest::DataPhase& phase) { Received(phase); });
    printer_->OnAnswered([this](uint16_t code) { Answered(code); });
  }

  bool Start() { return printer_->Start(); }
  sdktest::FakePrinter& fake() { return *printer_; }
  void SetJob(Job job) { job_ = job; }
  void SetVersions(uint8_t mainMajor, uint8_t mainMinor, uint8_t tableMajor, uint8_t tableMinor) {
    printer_->SetProgramInfo(2, Program("MAIN", uf::MainProgramType(model_), mainMajor, mainMinor));
    printer_->SetProgramInfo(3, Program("TABLE", "PXR-R7710 TABLE", tableMajor, tableMinor));
  }
  // The Update Commands received: target and no-self-reset flag.
  std::vector<std::pair<uint8_t, uint8_t>> Updates() {
    std::vector<std::pair<uint8_t, uint8_t>> updates;
    for (const Bytes& p : printer_->Packets()) {
      if (HostCommandCode(p[1], p[0]) != kCmdUpdate) continue;
      SUpdateCommand u;
      std::memcpy(&u, p.data() + sizeof(SHostRequestHead), sizeof u);
      updates.emplace_back(u.ucTarget, u.ucNoSelfReset);
    }
    return updates;
  }
  size_t Resets() {
    size_t n = 0;
    for (uint16_t code : printer_->Commands()) n += code == kCmdReset;
    return n;
  }

 private:
  // The image's update job. The hooks run on the device's thread only.
  struct Rewrite {
    bool main;
    bool staysUp;  // the no-self-reset flag
    Bytes image;
  };

  void Received(const sdktest::DataPhase& phase) {
    const std::vector<std::pair<uint8_t, uint8_t>> updates = Updates();
    if (phase.code != kCmdUpdate || updates.empty()) return;
    rewrite_ = Rewrite{updates.back().first == kUpdateTargetMainFirmware, updates.back().second != 0, phase.data};
    if (job_ == Job::kRefuses) return Refuse();
    if (!rewrite_->staysUp || job_ == Job::kWritesUnseen) return Finish();
    SetState(1);
    printer_->SetStatus(kPrinterStatusUpdate);
  }

  void Answered(uint16_t code) {
    if (code == kCmdReset) Restarted();
    if (code == kCmdGetStatus && rewrite_) Finish();
  }

  // The image's check failed: control error 15 (MAIN) or 19 (TABLE), which
  // stands until the printer restarts.
  void Refuse() {
    errorShown_ = rewrite_->main ? 15 : 19;
    if (!rewrite_->main) SetState(3);
    ShowStatus();
    rewrite_.reset();
  }

  void Restarted() {
    printer_->EditStatus([](SStatusReply& r) { r.ucUpdateStates = 0; });
    errorShown_ = 0;
    ShowStatus();
  }

  void ShowStatus() {
    if (errorShown_ == 0) return printer_->SetStatus(kPrinterStatusReady);
    printer_->SetStatus(kPrinterStatusError, 1, errorShown_);
  }

  void Finish() {
    const Rewrite& w = *rewrite_;
    if (job_ == Job::kWrites || job_ == Job::kWritesUnseen) {
      SProgramInfo info =
          Program(w.main ? "MAIN" : "TABLE", w.main ? uf::MainProgramType(model_) : "PXR-R7710 TABLE", 0, 0);
      info.ucMajor = w.main ? uint8_t(HexDigit(w.image[26]) * 16 + HexDigit(w.image[27])) : w.image[26];
      info.ucMinor = w.main ? uint8_t(HexDigit(w.image[28]) * 16 + HexDigit(w.image[29])) : w.image[28];
      printer_->SetProgramInfo(w.main ? 2 : 3, info);
    }
    if (w.staysUp || job_ == Job::kFails) {
      SetState(job_ == Job::kFails ? 3 : 2);
      ShowStatus();
    } else {
      Restarted();
    }
    rewrite_.reset();
  }

  void SetState(uint8_t state) {
    const uint8_t shift = rewrite_->main ? kMainStateShift : kTableStateShift;
    printer_->EditStatus(
        [&](SStatusReply& r) { r.ucUpdateStates = uint8_t((r.ucUpdateStates & ~(3 << shift)) | state << shift); });
  }

  int model_;
  std::atomic<Job> job_{Job::kWrites};
  std::optional<Rewrite> rewrite_;
  std::atomic<uint8_t> errorShown_{0};  // the control error's number; 0: none
  // Last, so that its device stops before the hooks' state goes.
  std::unique_ptr<sdktest::FakePrinter> printer_;
};

class UpgradeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PRINTER_USB_BUS", bus_.path().c_str(), 1);
    ::setenv("WIN32_MUTEX_DIR", mutexes_.path().c_str(), 1);
    dir_.LinkSdk(SDK_LIBRARY_FILE);
    // Each test gives its model's file; the other model's names no image.
    Ini("5310.ini", uf::IniFile());
    Ini("5360.ini", uf::IniFile());
  }

  FakeModelPrinter& AddPrinter(int model, const std::string& serial) {
    printers_.push_back(std::make_unique<FakeModelPrinter>(bus_.path(), model, serial));
    EXPECT_TRUE(printers_.back()->Start());
    return *printers_.back();
  }

  std::string Main(const std::string& name, uf::MainFile spec) {
    EXPECT_TRUE(uf::WriteFile(dir_.File(name), uf::BuildMainFile(spec)));
    return name;
  }
  std::string Table(const std::string& name, uf::TableFile spec) {
    EXPECT_TRUE(uf::WriteFile(dir_.File(name), uf::BuildTableFile(spec)));
    return name;
  }
  // Short waits: the fakes answer at once.
  void Ini(const std::string& name, uf::IniFile ini) {
    if (ini.main_wait_ms < 0) ini.main_wait_ms = 1000;
    if (ini.table_wait_ms < 0) ini.table_wait_ms = 1000;
    if (ini.main_time_out_s < 0) ini.main_time_out_s = 10;
    if (ini.table_time_out_s < 0) ini.table_time_out_s = 10;
    EXPECT_TRUE(uf::WriteFile(dir_.File(name), uf::BuildIniText(ini)));
  }
  upgradetest::ToolRun Run() { return RunTool(dir_.path(), {"5310.ini", "5360.ini"}); }

  usbtest::TempBus bus_;
  TempDir mutexes_;
  TempDir dir_;
  std::vector<std::unique_ptr<FakeModelPrinter>> printers_;
};

// One argument gives the usage line alone; an option or a third word is
// named on the error stream before it. Nothing runs: the INI files are there,
// the SDK library is not.
TEST(UpgradeToolCommandLine, AWrongCommandLineGivesTheUsageLineAfterWhatIsWrong) {
  TempDir dir;
  for (const char* ini : {"5310.ini", "5360.ini"}) ASSERT_TRUE(uf::WriteFile(dir.File(ini), uf::BuildIniText({})));
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"5310.ini"}, ""},
      {{"--verbose"}, "Error: main(): unknown option '--verbose'.\n"},
      {{"--force", "5310.ini", "5360.ini"}, "Error: main(): unknown option '--force'.\n"},
      {{"5310.ini", "5360.ini", "-v"}, "Error: main(): unknown option '-v'.\n"},
      {{"5310.ini", "5360.ini", "5370.ini"}, "Error: main(): unexpected word '5370.ini'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const upgradetest::ToolRun run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "Usage: 53XXupgrade.exe 5310_INI_FILE 5360_INI_FILE\n");
    EXPECT_EQ(run.err, c.err);
  }
}

// The library comes from the current directory only, whole; the error
// stream names the file the loader looks for with its reason or the
// function it lacks.
TEST(UpgradeToolCommandLine, AnSdkLibraryMissingOrIncompleteEndsTheRun) {
  TempDir none, incomplete, broken;
  incomplete.LinkSdk(INCOMPLETE_SDK_FILE);
  ASSERT_TRUE(uf::WriteFile(broken.File("libVB5310upgrade.so"), std::string("no library")));
  const struct {
    const TempDir* dir;
    const char* why;
  } cases[] = {
      {&none, "cannot be loaded: the library, or one it needs, is not found (system error 126)"},
      {&incomplete, "has no function pxrusb_resetErrHistory"},
      {&broken, "cannot be loaded: the library, or one it needs, is not found (system error 126)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const char* ini : {"5310.ini", "5360.ini"}) ASSERT_TRUE(uf::WriteFile(c.dir->File(ini), uf::BuildIniText({})));
    const upgradetest::ToolRun run = RunTool(c.dir->path(), {"5310.ini", "5360.ini"});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "PXRUSB DLL Load Failed Error \n");
    EXPECT_NE(Find(run.err, "Error: LoadSdkLibrary(): `" + c.dir->File("libVB5310upgrade.so") + "` " + c.why + ".\n"),
              std::string::npos)
        << run.err;
  }
}

// An INI file that cannot be used ends the run before anything else, naming
// the file and what is wrong with it.
TEST(UpgradeToolCommandLine, AnIniFileThatCannotBeUsedIsNamedWithWhatIsWrong) {
  struct Case {
    const char* ini;   // the file that is wrong
    const char* text;  // nullptr: no file; "/": a folder; "|": a FIFO
    size_t size;       // 0: the text's length
    const char* what;
  };
  const Case cases[] = {
      {"5310.ini", nullptr, 0, "cannot be opened: No such file or directory"},
      {"5360.ini", "/", 0, "cannot be read: Is a directory"},
      {"5310.ini", "|", 0, "is not a regular file but a FIFO"},
      {"5360.ini", "", 0, "is empty"},
      {"5310.ini", "; only a comment\r\n\r\n", 0, "is empty"},
      {"5360.ini", "\x01\x00\x02", 3, "is no text file"},
      {"5360.ini", "[MAIN]\r\nFILEPATH=main.bin\r\nhello\r\n", 0,
       "line 3: 'hello' is neither a [SECTION] nor a KEY=VALUE line"},
      {"5310.ini", "[MAIN\r\nFILEPATH=main.bin\r\n", 0, "line 1: '[MAIN' is no [SECTION] line: the ']' is missing"},
      {"5360.ini", "FILEPATH=main.bin\r\n[MAIN]\r\n", 0,
       "line 1: 'FILEPATH=main.bin' stands before the first [SECTION]"},
      {"5360.ini", "[TIME]\r\nMAIN_TIME_OUT=two minutes\r\n", 0,
       "line 2: MAIN_TIME_OUT 'two minutes' is not a whole number"},
      {"5310.ini", "[time]\r\nmain_wait_time=-80000\r\n", 0, "line 2: main_wait_time '-80000' is below 0"},
      {"5360.ini", "[MAIN]\r\nFILEPATH=\r\n", 0, "line 2: FILEPATH is empty (None: no file)"},
      {"5360.ini", "[UPGRADE]\r\nMAIN=main.bin\r\n", 0,
       "holds none of the sections [ONLY_VER_CHECK], [MAIN], [TABLE], [TIME], [Force_FW_Download]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.LinkSdk(SDK_LIBRARY_FILE);
    for (const char* ini : {"5310.ini", "5360.ini"}) {
      if (std::string(ini) != c.ini) {
        ASSERT_TRUE(uf::WriteFile(dir.File(ini), uf::BuildIniText({})));
      }
    }
    if (c.text != nullptr && std::string(c.text) == "/") {
      ASSERT_EQ(::mkdir(dir.File(c.ini).c_str(), 0755), 0);
    } else if (c.text != nullptr && std::string(c.text) == "|") {
      ASSERT_EQ(::mkfifo(dir.File(c.ini).c_str(), 0644), 0);
    } else if (c.text != nullptr) {
      ASSERT_TRUE(uf::WriteFile(dir.File(c.ini), std::string(c.text, c.size != 0 ? c.size : std::strlen(c.text))));
    }
    const upgradetest::ToolRun run = RunTool(dir.path(), {"5310.ini", "5360.ini"});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: ReadUpgradeSettings(): `" + dir.File(c.ini) + "` " + c.what + ".\n");
  }
}

TEST(UpgradeToolCommandLine, HelpTellsWhatTheToolDoes) {
  TempDir dir;
  const upgradetest::ToolRun run = RunTool(dir.path(), {"--help"});
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(Find(run.out, "Usage: 53XXupgrade.exe 5310_INI_FILE 5360_INI_FILE\nBrings every printer on the bus"), 0u)
      << run.out;
  EXPECT_NE(Find(run.out, " current directory, and so is the SDK library libVB5310upgrade.so.\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
}

// Both models in one run, each found by its boot program's name and
// reported with its serial and records; nothing is sent to them.
TEST_F(UpgradeTool, VersionCheckOnlyShowsEachPrintersRecords) {
  AddPrinter(5360, "SN536001");
  AddPrinter(5310, "SN531001");
  uf::IniFile ini;
  ini.only_ver_check = 1;
  ini.main_path = "nothing-here.bin";  // not read by a check
  Ini("5310.ini", ini);
  Ini("5360.ini", ini);
  const upgradetest::ToolRun run = Run();
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Find(run.out, "VELOR 53XX Photo Printer Firmware Package Upgrade\n"), 0u);
  EXPECT_NE(Find(run.out, "\nNumber of printers connected = 2\n\nDetected 2 printer(s)\n"), std::string::npos);
  EXPECT_EQ(Count(run.out, "Start frimware version checking ...\n"), 2u);
  EXPECT_EQ(Count(run.out, "Completed firmware upgrade."), 0u);
  const size_t found5310 = Find(run.out, "5310 found.\n"), found5360 = Find(run.out, "5360 found.\n");
  const size_t serial5310 = Find(run.out, "Printer S/N = [SN531001] \n\n");
  const size_t serial5360 = Find(run.out, "Printer S/N = [SN536001] \n\n");
  ASSERT_NE(found5310, std::string::npos);
  ASSERT_NE(found5360, std::string::npos);
  ASSERT_NE(serial5310, std::string::npos);
  ASSERT_NE(serial5360, std::string::npos);
  // Each printer's lines follow its "found" line, in list order.
  EXPECT_EQ(found5310 < found5360, serial5310 < serial5360);
  EXPECT_LT(found5310, serial5310);
  EXPECT_LT(found5360, serial5360);
  EXPECT_NE(Find(run.out, "\nNo1.  Printer S/N = ["), std::string::npos);
  EXPECT_NE(Find(run.out, "\nNo2.  Printer S/N = ["), std::string::npos);
  EXPECT_NE(Find(run.out,
                 "verifying the information on the upgraded firmware.\n\n--- MAIN BOOT---\n"
                 "Program Name  = P5573100\nProgram Type  = PXR-R7710 BOOT\nCreate Date   = 2024/01/15\n"
                 "Version       = 01.00 \n\n----- MAIN -----\nProgram Name  = MAIN\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(Find(run.out, "Program Name  = P5586700\n"), std::string::npos);
  EXPECT_EQ(Count(run.out, "\n----- TABLE -----\nProgram Name  = TABLE\n"), 2u);
  EXPECT_EQ(Count(run.out, "Version       = 04.37 \n"), 1u);
  EXPECT_EQ(Count(run.out, "Version       = 03.18 \n"), 1u);
  for (const auto& p : printers_) EXPECT_TRUE(p->Updates().empty());
}

TEST_F(UpgradeTool, AMainFileOfTheOtherModelIsRefusedOnTheErrorStream) {
  FakeModelPrinter& printer = AddPrinter(5360, "SN536001");
  uf::MainFile main;
  main.model = 5310;
  uf::IniFile ini;
  ini.main_path = Main("main.bin", main);
  ini.main_reset = 1;
  Ini("5360.ini", ini);
  const upgradetest::ToolRun run = Run();
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, "Printer model and firmware model are unmatched.\n");
  EXPECT_EQ(Find(run.out, "unmatched"), std::string::npos);
  EXPECT_NE(Find(run.out, "5360 found.\n"), std::string::npos);
  EXPECT_TRUE(printer.Updates().empty());
}

// Printer MAIN 01.05 against files of other versions, forced or not.
TEST_F(UpgradeTool, VersionsDecideTheDownload) {
  FakeModelPrinter& printer = AddPrinter(5360, "SN536001");
  const struct {
    uint8_t major, minor;
    int force;
    int nonHexAt;  // 0: a good file
    bool downloads;
  } cases[] = {
      {0x01, 0x10, 0, 0, true},  {0x01, 0x05, 0, 0, false}, {0x01, 0x05, 1, 0, true},
      {0x01, 0x04, 0, 0, false}, {0x02, 0x00, 0, 0, true},  {0x01, 0x10, 0, 1, false},
      {0x01, 0x10, 0, 2, false}, {0x01, 0x10, 1, 3, false}, {0x01, 0x10, 0, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.major) << "." << int(c.minor) << " force " << c.force << " non-hex at "
                                    << c.nonHexAt);
    printer.SetVersions(0x01, 0x05, 0x01, 0x00);
    const size_t updatesBefore = printer.Updates().size(), resetsBefore = printer.Resets();
    uf::MainFile main;
    main.major = c.major;
    main.minor = c.minor;
    if (c.nonHexAt != 0) {
      main.fault = uf::MainFault::kNonHex;
      main.non_hex_position = c.nonHexAt;
    }
    uf::IniFile ini;
    ini.main_path = Main("main.bin", main);
    ini.main_reset = 1;
    ini.force = c.force;
    Ini("5360.ini", ini);
    const upgradetest::ToolRun run = Run();
    if (c.nonHexAt != 0) {
      EXPECT_EQ(run.exit, 1);
      EXPECT_NE(Find(run.out, "Cannot get the version from MAIN binary file. (" + std::to_string(c.nonHexAt) + ")\n"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(printer.Updates().size(), updatesBefore);
      continue;
    }
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
    char versions[256];
    std::snprintf(versions, sizeof versions,
                  "----------------------------------------\nPrinter(MAIN) Version = 01.05 \n"
                  "Binary(MAIN) Version = %02X.%02X \n----------------------------------------\n",
                  c.major, c.minor);
    EXPECT_NE(Find(run.out, versions), std::string::npos) << run.out;
    EXPECT_NE(Find(run.out, "No table downloadFile...\n"), std::string::npos);
    EXPECT_NE(Find(run.out, "Completed firmware upgrade.\n"), std::string::npos);
    if (c.downloads) {
      EXPECT_NE(Find(run.out, "Downloading MAIN file... [main.bin]\nFinished." + std::string(50, ' ') + "\n"),
                std::string::npos)
          << run.out;
      ASSERT_EQ(printer.Updates().size(), updatesBefore + 1);
      EXPECT_EQ(printer.Updates().back(), std::make_pair(kUpdateTargetMainFirmware, uint8_t(1)));
      EXPECT_EQ(printer.fake().DataPhases().back().data.size() >= uf::BuildMainFile(main).size(), true);
      // RESET=1 and nothing after it: the tool restarts the printer.
      EXPECT_NE(Find(run.out, "\n\nRestart the Printer.\n"), std::string::npos);
      EXPECT_EQ(printer.Resets(), resetsBefore + 1);
      char reported[64];
      std::snprintf(reported, sizeof reported, "----- MAIN -----\nProgram Name  = MAIN\n");
      EXPECT_NE(Find(run.out, reported), std::string::npos);
    } else {
      EXPECT_NE(Find(run.out, "Skip MAIN downloading... [main.bin]\n"), std::string::npos);
      EXPECT_EQ(printer.Updates().size(), updatesBefore);
      EXPECT_EQ(printer.Resets(), resetsBefore);
    }
  }
}

// MAIN with RESET=1 and TABLE with RESET=0: the table's update restarts the
// printer, so the tool does not.
TEST_F(UpgradeTool, TheLastDownloadsResetFlagDecidesTheRestart) {
  FakeModelPrinter& printer = AddPrinter(5310, "SN531001");
  uf::MainFile main;
  main.model = 5310;
  uf::IniFile ini;
  ini.main_path = Main("main.bin", main);
  ini.main_reset = 1;
  ini.table_path = Table("table.bin", uf::TableFile());
  ini.table_reset = 0;
  ini.table_wait_ms = 2500;  // long enough to show a whole second left
  Ini("5310.ini", ini);
  const upgradetest::ToolRun run = Run();
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_NE(Find(run.out, "Downloading TABLE file... [table.bin]\nFinished." + std::string(51, ' ') + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(Find(run.out, "Waiting for the printer to finish rewriting firmware.  Remaining"), std::string::npos);
  EXPECT_EQ(Find(run.out, "Restart the Printer."), std::string::npos);
  EXPECT_EQ(printer.Resets(), 0u);
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {{kUpdateTargetMainFirmware, 1},
                                                             {kUpdateTargetTableData, 0}};
  EXPECT_EQ(printer.Updates(), expected);
  EXPECT_NE(Find(run.out,
                 "----- TABLE -----\nProgram Name  = TABLE\nProgram Type  = PXR-R7710 TABLE\n"
                 "Create Date   = 2024/01/15\nVersion       = 01.01 \n"),
            std::string::npos);
}

// The SDK's codes come with what they mean.
TEST_F(UpgradeTool, NoPrinterOnTheBusIsSaidSo) {
  const upgradetest::ToolRun run = Run();
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(Find(run.out, "\npxrusb_open (1004): no printer on the bus\n"), std::string::npos) << run.out;
}

// The printer's faults and the tool's hold on a printer: a suite of its
// own, which CTest runs beside the one above.
class UpgradeToolFaults : public UpgradeTool {};

// A download is only done when the printer says so, with the file's version,
// and the run is only completed then. The cases follow one another on one
// printer: the error of a refused image stands until the printer restarts.
TEST_F(UpgradeToolFaults, AnUnconfirmedDownloadEndsTheRun) {
  FakeModelPrinter& printer = AddPrinter(5360, "SN536001");
  uf::IniFile ini;
  ini.main_path = Main("main.bin", uf::MainFile());
  ini.main_reset = 1;
  ini.main_time_out_s = 2;  // the second refusal runs into it
  Ini("5360.ini", ini);
  const std::string refused =
      "control error 15: the MAIN file's check failed (a bad sum, a file cut short or no main package)";
  const struct {
    Job job;
    std::string out;
    std::string err;
  } cases[] = {
      {Job::kFails, "", "Firmware rewrite failed.\n"},
      {Job::kRefuses, "", "The printer refused the MAIN file: " + refused + " (4015).\n"},
      // Refused again: nothing the printer shows is new, so the wait ends
      // with what it last showed.
      {Job::kRefuses, "\nTimeout error ... (4015): " + refused + "\n", ""},
      // Written, with the refused image's error still shown.
      {Job::kKeepsVersion, "Restart the Printer.\n", "Upgraded firmware version mismatch.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    printer.SetJob(c.job);
    const upgradetest::ToolRun run = Run();
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_NE(Find(run.out, c.out), std::string::npos) << run.out;
    EXPECT_EQ(Find(run.out, "Timeout error") != std::string::npos, c.err.empty()) << run.out;
    EXPECT_EQ(Find(run.out, "Completed firmware upgrade."), std::string::npos) << run.out;
  }
}

// After an image the printer refused, its error stands until it restarts;
// the next run's good images are judged by their own update states, so both
// are written and the printer restarts into them. The 5360 is seen
// rewriting; the 5310 writes before the tool looks, and its MAIN state
// already reads done from an image written earlier in this power cycle.
TEST_F(UpgradeToolFaults, AGoodRunAfterARefusedImageBringsThePrinterUpToDate) {
  for (int model : {5360, 5310}) {
    SCOPED_TRACE(model);
    printers_.clear();
    FakeModelPrinter& printer = AddPrinter(model, model == 5360 ? "SN536001" : "SN531001");
    if (model == 5310) printer.fake().EditStatus([](SStatusReply& r) { r.ucUpdateStates = 2 << kMainStateShift; });
    const std::string ini = std::to_string(model) + ".ini";
    uf::MainFile main;
    main.model = model;
    uf::IniFile set;
    set.main_path = Main("main.bin", main);
    set.main_reset = 1;
    Ini(ini, set);
    printer.SetJob(Job::kRefuses);
    upgradetest::ToolRun run = Run();
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(Find(run.err, "The printer refused the MAIN file: control error 15: "), std::string::npos) << run.err;

    printer.SetJob(model == 5360 ? Job::kWrites : Job::kWritesUnseen);
    set.table_path = Table("table.bin", uf::TableFile());
    set.table_reset = 0;
    Ini(ini, set);
    run = Run();
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {
        {kUpdateTargetMainFirmware, 1}, {kUpdateTargetMainFirmware, 1}, {kUpdateTargetTableData, 0}};
    EXPECT_EQ(printer.Updates(), expected);
    EXPECT_NE(Find(run.out, "Version       = 04.38 \n\n----- TABLE -----\n"), std::string::npos) << run.out;
    EXPECT_NE(Find(run.out, "Version       = 01.01 \nCompleted firmware upgrade.\n"), std::string::npos) << run.out;
  }
}

// A run that finds the printer claimed by another run leaves it alone. The
// other run is this test, holding the claim (the named mutex every run of
// the tool takes for a printer) until the tool has been refused. A real
// first run holds the printer's pipes, with no sharing, while it talks to
// it (a second run then finds no printer on the bus), and only its claim
// while it waits for the printer to restart: the case shown here.
TEST_F(UpgradeToolFaults, ASecondRunAtOnceSaysThePrinterIsInUse) {
  FakeModelPrinter& printer = AddPrinter(5360, "SN536001");
  HANDLE claim = CreateMutexA(nullptr, TRUE, "V53XXupgrade printer SN536001");
  ASSERT_NE(claim, nullptr);
  uf::IniFile ini;
  ini.main_path = Main("main.bin", uf::MainFile());
  ini.main_reset = 1;
  Ini("5360.ini", ini);
  const upgradetest::ToolRun second = Run();
  ReleaseMutex(claim);
  CloseHandle(claim);
  EXPECT_EQ(second.exit, 1);
  EXPECT_EQ(second.err,
            "\nNo1.  Printer S/N = [SN536001]: the printer is in use by another run of the upgrade tool.\n");
  EXPECT_TRUE(printer.Updates().empty());

  // Once the claim is let go, the next run updates the printer.
  const upgradetest::ToolRun next = Run();
  EXPECT_EQ(next.exit, 0) << next.out << next.err;
  EXPECT_EQ(printer.Updates().size(), 1u);
}

// An image file that cannot be read is named with what is wrong before
// anything is sent; a FIFO is not waited on.
TEST_F(UpgradeToolFaults, AnImageFileThatCannotBeReadIsNamedAtOnce) {
  FakeModelPrinter& printer = AddPrinter(5310, "SN531001");
  uf::MainFile main;
  main.model = 5310;
  Main("main.bin", main);
  Table("table.bin", uf::TableFile());
  ASSERT_TRUE(uf::WriteFile(dir_.File("empty.bin"), Bytes()));
  ASSERT_EQ(::mkdir(dir_.File("folder.bin").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir_.File("fifo.bin").c_str(), 0644), 0);
  const struct {
    const char* main;
    const char* table;
    const char* what;  // of the file that is not main.bin or table.bin
  } cases[] = {
      {"missing.bin", "table.bin", "cannot be opened: No such file or directory"},
      {"folder.bin", "None", "cannot be read: Is a directory"},
      {"empty.bin", "table.bin", "is empty"},
      {"fifo.bin", "table.bin", "is not a regular file but a FIFO"},
      {"main.bin", "fifo.bin", "is not a regular file but a FIFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.main) + " " + c.table);
    uf::IniFile ini;
    ini.main_path = c.main;
    ini.main_reset = 1;
    ini.table_path = c.table;
    Ini("5310.ini", ini);
    const upgradetest::ToolRun run = Run();
    const std::string wrong = std::string(c.main) == "main.bin" ? c.table : c.main;
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "Error: CheckImageFile(): `" + wrong + "` " + c.what + ".\n");
    EXPECT_NE(Find(run.out, "5310 found.\n"), std::string::npos) << run.out;
    EXPECT_EQ(Find(run.out, "Start downloading"), std::string::npos) << run.out;
  }
  EXPECT_TRUE(printer.Updates().empty());
}

}  // namespace

// The printer programs as a person runs them, as child processes: wrong
// options, state directories and files they cannot use, signals at every
// speed, a second program on a directory in use, kills at random moments of
// a first start-up, and a person's actions on a running printer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/usb0.h"
#include "platform/usb/usb_host_end.h"
#include "protocol/usb_protocol.h"
#include "tests/support/child_program.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dirs.h"
#include "tests/support/usb_raw_host.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Clock;
using hosttest::PollUntil;
using std::chrono::seconds;
using testsupport::ChildProgram;
using testsupport::kNobody;
using testsupport::ReadFile;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file under `path` (or the file itself) with its contents; what is
// no regular file only by its kind.
std::map<std::string, std::string> Snapshot(const std::string& path) {
  const auto contents = [](const fs::path& file) {
    const fs::file_status status = fs::symlink_status(file);
    return fs::is_regular_file(status) ? ReadFile(file) : "kind " + std::to_string(static_cast<int>(status.type()));
  };
  std::map<std::string, std::string> files;
  if (!fs::is_directory(path)) {
    files[path] = contents(path);
    return files;
  }
  for (const auto& entry : fs::directory_iterator(path)) files[entry.path()] = contents(entry.path());
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PrinterProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new std::string(testsupport::MakeTempDir("fwprogram", "/tmp"));
    ::setenv("PRINTER_USB_BUS", bus_->c_str(), 1);
    ::signal(SIGPIPE, SIG_IGN);  // a line said to a program that ended fails, and only that
  }
  static void TearDownTestSuite() { delete bus_; }

  void SetUp() override {
    work_ = testsupport::MakeTempDir("fwprogram", "/tmp");
    fs::permissions(work_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& entry : fs::directory_iterator(work_)) {
        if (entry.path().extension() == ".err") std::cerr << entry.path() << ":\n" << ReadFile(entry.path());
      }
    }
  }

  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  std::unique_ptr<ChildProgram> Start(const std::string& program, const std::vector<std::string>& args,
                                      bool as_nobody = false) {
    std::vector<std::string> words = {as_nobody && ::geteuid() == 0 ? Reachable(program) : program};
    words.insert(words.end(), args.begin(), args.end());
    testsupport::ChildOptions options;
    options.log = Path("run" + std::to_string(++runs_));
    options.as_nobody = as_nobody;
    return std::make_unique<ChildProgram>(words, options);
  }

  // The unprivileged user may not enter the folders of the build (a
  // checkout in root's home): it runs a copy in the work folder, which it
  // can reach.
  std::string Reachable(const std::string& program) {
    const std::string copy = Path(fs::path(program).filename());
    if (!fs::exists(copy)) {
      fs::copy_file(program, copy);
      fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    }
    return copy;
  }

  // Runs a program to its end.
  int Run(const std::string& program, const std::vector<std::string>& args, std::string* err = nullptr,
          bool as_nobody = false) {
    std::unique_ptr<ChildProgram> run = Start(program, args, as_nobody);
    const int status = run->Wait();
    if (err) *err = run->Err();
    return status;
  }

  static std::string* bus_;
  std::string work_;
  int runs_ = 0;
};

std::string* PrinterProgram::bus_ = nullptr;

TEST_F(PrinterProgram, RefusesAWrongCommandLineSayingWhatIsWrong) {
  const std::string dir = Path("state");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {FWMAIN_5360, {}, "option --state DIR is missing"},
      {FWMAIN_5310, {"--state"}, "option --state needs a value"},
      {FWMAIN_5360, {"--state", dir, "--speed"}, "option --speed needs a value"},
      {FWMAIN_5360, {"--state", dir, "--speed", "--stop-after", "1"}, "option --speed needs a value"},
      {FWMAIN_5360, {"--state", dir, "--speed", "fast"}, "--speed 'fast' is not a number"},
      {FWMAIN_5310, {"--state", dir, "--speed", "nan"}, "--speed 'nan' is not a finite number"},
      {FWMAIN_5360, {"--state", dir, "--speed", "1e-12"}, "--speed '1e-12' is out of range (0, or 1e-09 and more)"},
      {FWMAIN_5360, {"--state", dir, "--speed", "-1"}, "--speed '-1' is out of range"},
      {FWMAIN_5310, {"--state", dir, "--stop-after", "inf"}, "--stop-after 'inf' is not a finite number"},
      {FWMAIN_5360,
       {"--state", dir, "--stop-after", "1e30"},
       "--stop-after '1e30' is out of range (0 to 1000000000 seconds)"},
      {FWMAIN_5360, {"--state", dir, "--stop-after", "-0.5"}, "--stop-after '-0.5' is out of range"},
      {FWMAIN_5310, {"--state", dir, "--kill-after", "x"}, "--kill-after 'x' is not a number"},
      {FWMAIN_5310,
       {"--state", dir, "--power-cut-after-programs", "2.5"},
       "--power-cut-after-programs '2.5' is out of range (a whole number from 0 to 4294967295)"},
      {FWMAIN_5360, {"--state", dir, "--power-cut-after-programs", "-1"}, "--power-cut-after-programs '-1' is out"},
      {FWMAIN_5310, {"--state", dir, "--colour"}, "unknown option '--colour'"},
      {FWMAIN_5360, {"--state", dir, "5"}, "unexpected word '5'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string err;
    EXPECT_EQ(Run(c.program, c.args, &err), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("--help"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir));
  }
}

TEST_F(PrinterProgram, HelpShowsTheUsageWithOneLinePerOption) {
  std::unique_ptr<ChildProgram> run = Start(FWMAIN_5310, {"--help"});
  ASSERT_EQ(run->Wait(), 0);
  const std::vector<std::string> lines = Lines(run->Out());
  ASSERT_EQ(lines.size(), 18u) << run->Out();
  EXPECT_EQ(lines[0],
            "usage: fwmain5310 --state DIR [--speed X] [--stop-after SECONDS] [--kill-after SECONDS] "
            "[--power-cut-after-programs N] [--no-media] [--quiet]");
  const char* options[] = {"--state DIR ",
                           "--speed X ",
                           "--stop-after SECONDS ",
                           "--kill-after SECONDS ",
                           "--power-cut-after-programs N ",
                           "--no-media ",
                           "--quiet ",
                           "--help "};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[i + 1].find(std::string("  ") + options[i]), 0u) << lines[i + 1];
  EXPECT_EQ(lines[9].find("While it runs, a person at the printer acts on it with lines on standard input"), 0u);
  const char* actions[] = {"open-cover ",      "close-cover ",   "take-out-paper ",  "thread-paper ",
                           "take-out-ribbon ", "put-in-ribbon ", "empty-trim-tray ", "press "};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[i + 10].find(std::string("  ") + actions[i]), 0u) << lines[i + 10];
}

TEST_F(PrinterProgram, RefusesAStateItCannotUseByNameAndKeepsEveryFile) {
  // A state as a first run leaves it, with one file spoiled.
  const auto stored_with = [this](const std::string& dir, const std::string& file, size_t size) {
    ASSERT_EQ(Run(FWMAIN_5360, {"--state", dir, "--stop-after", "0"}), 0);
    fs::resize_file(dir + "/" + file, size);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;
    bool as_nobody;
    std::string message;  // after the path given
  };
  const Case cases[] = {
      {"--state names a regular file", [](const std::string& dir) { WriteFile(dir, "my notes\n"); }, false,
       " is not a directory"},
      {"a read-only directory",
       [](const std::string& dir) {
         fs::create_directory(dir);
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
       },
       true, " cannot be written"},
      {"a truncated serial flash", [&](const std::string& dir) { stored_with(dir, "spi_flash.bin", 1000); }, false,
       "/spi_flash.bin: 1000 bytes, but the part holds 4194304 bytes"},
      {"an EEPROM cut to 300 bytes", [&](const std::string& dir) { stored_with(dir, "eeprom.bin", 300); }, false,
       "/eeprom.bin: 300 bytes, but the part holds 256 or 512 bytes"},
      {"the mechanics cut short", [&](const std::string& dir) { stored_with(dir, "mechanics.txt", 20); }, false,
       "/mechanics.txt: cut short"},
      {"the mechanics emptied", [&](const std::string& dir) { stored_with(dir, "mechanics.txt", 0); }, false,
       "/mechanics.txt: empty; kept as it is (remove it for the parts at rest"},
      {"a FIFO for the EEPROM",
       [&](const std::string& dir) {
         stored_with(dir, "eeprom.bin", 0);
         fs::remove(dir + "/eeprom.bin");
         ::mkfifo((dir + "/eeprom.bin").c_str(), 0644);
       },
       false, "/eeprom.bin: not a regular file but a FIFO"},
      {"the clock a symbolic link to nothing",
       [&](const std::string& dir) {
         stored_with(dir, "rtc.txt", 0);
         fs::remove(dir + "/rtc.txt");
         fs::create_symlink(dir + "/gone.txt", dir + "/rtc.txt");
       },
       false, "/rtc.txt: a symbolic link to nothing"},
      {"an unreadable mechanics file",
       [&](const std::string& dir) {
         stored_with(dir, "mechanics.txt", 20);
         // The rest is the user's own (root's test runs the program as an
         // unprivileged user).
         if (::geteuid() == 0) {
           for (const auto& entry : fs::directory_iterator(dir)) {
             EXPECT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
           }
           EXPECT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
         }
         fs::permissions(dir + "/mechanics.txt", fs::perms::none);
       },
       true, "/mechanics.txt: cannot be read: Permission denied"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = Path("state" + std::to_string(++n));
    c.make(dir);
    const std::map<std::string, std::string> before = Snapshot(dir);
    for (const char* program : {FWMAIN_5360, FWMAIN_5310}) {
      std::unique_ptr<ChildProgram> run = Start(program, {"--state", dir, "--stop-after", "1"}, c.as_nobody);
      EXPECT_EQ(run->Wait(), 1);
      EXPECT_NE(run->Err().find(dir + c.message), std::string::npos) << run->Err();
      EXPECT_EQ(run->Out(), "");  // nothing ran
      EXPECT_EQ(Snapshot(dir), before);
    }
  }
}

// A state directory holds one model's printer, named by the boot program in
// its serial flash: the other model's program refuses it and writes nothing.
TEST_F(PrinterProgram, RefusesTheOtherModelsStateDirectoryByNameAndKeepsEveryFile) {
  struct Case {
    const char* made_by;
    int model;
    const char* program;
    int other;
  };
  const Case cases[] = {{FWMAIN_5360, 5360, FWMAIN_5310, 5310}, {FWMAIN_5310, 5310, FWMAIN_5360, 5360}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string dir = Path("state" + std::to_string(c.model));
    ASSERT_EQ(Run(c.made_by, {"--state", dir, "--stop-after", "0"}), 0);
    const std::map<std::string, std::string> before = Snapshot(dir);
    std::unique_ptr<ChildProgram> run = Start(c.program, {"--state", dir, "--stop-after", "1"});
    EXPECT_EQ(run->Wait(), 1);
    const std::string name = c.model == 5360 ? "P5586700" : "P5573100";
    EXPECT_NE(run->Err().find("fwmain" + std::to_string(c.other) + ": state directory " + dir + " holds a " +
                              std::to_string(c.model) + " (its serial flash's boot program is " + name + "), not a " +
                              std::to_string(c.other) + "; kept as it is"),
              std::string::npos)
        << run->Err();
    EXPECT_EQ(run->Out(), "");
    EXPECT_TRUE(Snapshot(dir) == before) << "a file changed";
  }
}

// The program's own lines: what runs first, then (a new printer) the end of
// the factory run, the firmware's console with the moment the printer first
// reports ready, and why it stopped last. The second run's start-up is cut
// short by a power cut, which the program tells, and the start-up after it
// reports ready.
TEST_F(PrinterProgram, SaysWhatRunsWhenTheFactoryRunEndsWhenItIsReadyAndWhyItStopped) {
  for (const int model : {5310, 5360}) {
    SCOPED_TRACE(model);
    const std::string name = "fwmain" + std::to_string(model);
    const std::string dir = Path("state" + std::to_string(model));
    for (const bool fresh : {true, false}) {
      std::vector<std::string> args = {"--state", dir, "--stop-after", "150", "--speed", "0"};
      if (!fresh) args.insert(args.end(), {"--power-cut-after-programs", "0"});
      std::unique_ptr<ChildProgram> run = Start(model == 5310 ? FWMAIN_5310 : FWMAIN_5360, args);
      ASSERT_EQ(run->Wait(), 0);
      const std::vector<std::string> lines = Lines(run->Out());
      ASSERT_GE(lines.size(), 5u);
      EXPECT_EQ(lines.front(), name + ": model " + std::to_string(model) + ", state directory " + dir +
                                   ", USB device " + board::UsbDeviceName(model, dir) + " on bus " + *bus_ +
                                   ", speed: as fast as it goes");
      const std::string factory = name + ": the factory run ended: serial number " + (model == 5310 ? "T" : "Y");
      EXPECT_EQ(lines[1].compare(0, factory.size(), factory) == 0, fresh) << lines[1];
      if (fresh) {
        EXPECT_NE(lines[1].find("; 6-inch paper threaded and a new 6x8 ribbon (750 prints) put in"), std::string::npos);
      }
      EXPECT_EQ(lines[fresh ? 2 : 1].find("fwmain"), std::string::npos);  // then the firmware's own console
      std::vector<std::string> said;  // the program's own lines between the first and the last
      for (size_t i = 2; i + 1 < lines.size(); ++i) {
        if (lines[i].compare(0, name.size() + 1, name + ":") == 0) said.push_back(lines[i]);
      }
      ASSERT_EQ(said.size(), fresh ? 1u : 2u) << run->Out();
      if (!fresh) {
        EXPECT_TRUE(
            std::regex_match(said[0], std::regex(name + ": [0-9]+\\.[0-9]{3} s: the board restarts \\(a power cut\\)")))
            << said[0];
      }
      EXPECT_TRUE(std::regex_match(said.back(), std::regex(name + ": ready at [0-9]+\\.[0-9]{3} s of virtual time")))
          << said.back();
      EXPECT_EQ(lines.back(), name + ": stopped at 150.000 s of virtual time (the set virtual time was reached); " +
                                  "board resets: " + (fresh ? "0" : "1"));
    }
  }
}

// A table that no longer checks makes every start-up log an error in the
// flash: the one page program the cut needs.
TEST_F(PrinterProgram, APowerCutFromTheCommandLineFallsOnThePageProgramAskedForOncePerRun) {
  const std::string dir = Path("state");
  ASSERT_EQ(Run(FWMAIN_5310, {"--state", dir, "--stop-after", "0"}), 0);
  {
    std::fstream flash(dir + "/spi_flash.bin", std::ios::in | std::ios::out | std::ios::binary);
    flash.seekp(0x2E0300);
    flash.put('\x5A');
  }
  for (const char* programs : {"0", "1000"}) {
    SCOPED_TRACE(programs);
    std::unique_ptr<ChildProgram> run =
        Start(FWMAIN_5310, {"--state", dir, "--stop-after", "20", "--power-cut-after-programs", programs});
    ASSERT_EQ(run->Wait(), 0);
    const std::string resets = std::string("board resets: ") + (programs[0] == '0' ? "1" : "0");
    EXPECT_NE(Lines(run->Out()).back().find(resets), std::string::npos) << run->Out();
  }
}

TEST_F(PrinterProgram, SigintAndSigtermEndARunAtEverySpeedAndSaveTheState) {
  struct Case {
    int signal;
    const char* name;
    std::vector<std::string> speed;
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM", {"--speed", "1e-9"}},
      {SIGINT, "SIGINT", {"--speed", "1e-9"}},
      {SIGTERM, "SIGTERM", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Path("state" + std::to_string(++n));
    std::vector<std::string> args = {"--state", dir};
    args.insert(args.end(), c.speed.begin(), c.speed.end());
    std::unique_ptr<ChildProgram> run = Start(FWMAIN_5360, args);
    ASSERT_TRUE(PollUntil([&] { return run->Shows("fwmain5360: model 5360"); }, seconds(30)));
    run->Signal(c.signal);
    // Within a second at every speed; the limit only keeps a hung run from
    // hanging the test.
    EXPECT_EQ(run->Wait(seconds(10)), 0);
    const std::vector<std::string> lines = Lines(run->Out());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(std::string("(") + c.name + ")"), std::string::npos) << lines.back();
    EXPECT_EQ(fs::file_size(dir + "/spi_flash.bin"), 4194304u);
  }
}

TEST_F(PrinterProgram, ASecondProgramOnADirectoryInUseStopsAndTheFirstRunsOn) {
  const std::string dir = Path("state");
  std::unique_ptr<ChildProgram> first = Start(FWMAIN_5360, {"--state", dir});
  ASSERT_TRUE(PollUntil([&] { return first->Shows("fwmain5360: model 5360"); }, seconds(30)));

  std::string err;
  EXPECT_EQ(Run(FWMAIN_5310, {"--state", dir, "--stop-after", "1"}, &err), 1);
  EXPECT_NE(err.find("state directory " + dir + " is in use by fwmain5360 (pid " + std::to_string(first->pid()) + ")"),
            std::string::npos)
      << err;

  ASSERT_TRUE(first->Running());
  EXPECT_TRUE(PollUntil([&] { return first->Shows("Main Loop ..."); }, seconds(60)));
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_EQ(Run(FWMAIN_5360, {"--state", dir, "--stop-after", "0"}), 0);  // free again
}

TEST_F(PrinterProgram, AKillAtAnyMomentOfAFirstStartUpLeavesFilesASecondStartTakes) {
  // How long a first start-up takes to reach the main loop here.
  const std::string reference = Path("reference");
  const auto started = Clock::now();
  std::unique_ptr<ChildProgram> run = Start(FWMAIN_5360, {"--state", reference});
  ASSERT_TRUE(PollUntil([&] { return run->Shows("Main Loop ..."); }, seconds(120)));
  const auto start_up = Clock::now() - started;
  run->Signal(SIGTERM);
  ASSERT_EQ(run->Wait(), 0);

  for (unsigned seed = 1; seed <= 4; ++seed) {
    const char* program = seed % 2 ? FWMAIN_5360 : FWMAIN_5310;
    std::mt19937 random(seed);
    const auto moment = std::chrono::duration_cast<Clock::duration>(
        start_up * std::uniform_real_distribution<double>(0.0, 1.0)(random));
    SCOPED_TRACE(std::string(program) + ", killed after " +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(moment).count()) + " ms");
    const std::string dir = Path("state" + std::to_string(seed));
    std::unique_ptr<ChildProgram> killed = Start(program, {"--state", dir});
    std::this_thread::sleep_for(moment);
    killed->Signal(SIGKILL);
    ASSERT_EQ(killed->Wait(), -SIGKILL);

    // Each file is as it was before or after its last write: a second start
    // takes every one.
    std::string err;
    EXPECT_EQ(Run(program, {"--state", dir, "--stop-after", "0"}, &err), 0) << err;
  }
}

// A kill at a moment of virtual time leaves every store (the flash images,
// the EEPROMs, the co-processor, the ribbon's tag) exactly as a clean stop
// at that moment leaves it: nothing the printer had written is lost, what
// it writes later is absent. The world's files are taken at the next start.
TEST_F(PrinterProgram, AKillAtAnyMomentLosesNothingThePrinterHadWritten) {
  const char* stores[] = {"spi_flash.bin", "nor.bin", "eeprom.bin", "main_pcb.bin", "msp430.bin", "rftag.bin"};
  struct Case {
    const char* program;
    const char* moment;  // virtual seconds into the first start-up
  };
  const Case cases[] = {
      {FWMAIN_5360, "2.7"}, {FWMAIN_5360, "19.35"}, {FWMAIN_5360, "41.9"}, {FWMAIN_5360, "63.1"},
      {FWMAIN_5310, "6.1"}, {FWMAIN_5310, "27.45"}, {FWMAIN_5310, "48.8"}, {FWMAIN_5310, "70.3"},
  };
  std::map<std::string, std::string> made;  // the printer the factory makes, once a model
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " at " + c.moment + " s");
    std::string& printer = made[c.program];
    if (printer.empty()) {
      printer = Path("made" + std::to_string(made.size()));
      ASSERT_EQ(Run(c.program, {"--state", printer, "--stop-after", "0"}), 0);
    }
    const std::string stopped = Path("stopped" + std::to_string(++n));
    const std::string killed = Path("killed" + std::to_string(n));
    fs::copy(printer, stopped);
    fs::copy(printer, killed);
    ASSERT_EQ(Run(c.program, {"--state", stopped, "--stop-after", c.moment}), 0);
    std::unique_ptr<ChildProgram> run = Start(c.program, {"--state", killed, "--kill-after", c.moment});
    ASSERT_EQ(run->Wait(), -SIGKILL);
    EXPECT_FALSE(run->Shows(": stopped at")) << "killed before its end";
    for (const char* store : stores) {
      EXPECT_EQ(fs::exists(killed + "/" + store), fs::exists(stopped + "/" + store)) << store;
      EXPECT_TRUE(ReadFile(killed + "/" + store) == ReadFile(stopped + "/" + store)) << store << " differs";
    }
    std::string err;
    EXPECT_EQ(Run(c.program, {"--state", killed, "--stop-after", "1"}, &err), 0) << err;
  }
}

// A new state directory is a printer as it leaves the factory; the printer
// program only starts it.
TEST_F(PrinterProgram, ANewStateDirectoryHoldsThreadedPaperAndANewRibbonUnlessItLeftWithoutMedia) {
  struct Case {
    const char* program;
    int model;
    bool media;
    std::string dir;
    bool half_made;  // by a factory stopped half-way
  };
  const Case cases[] = {
      {FWMAIN_5360, 5360, true, "state1", false},
      {FWMAIN_5310, 5310, true, "state2", true},
      {FWMAIN_5360, 5360, false,
       "a-state-directory-whose-path-is-too-long-for-a-socket-path-in-it-" + std::string(40, 'x'), false},
  };
  std::set<std::vector<uint8_t>> tag_uids;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.media ? " " : " --no-media ") + c.dir);
    const std::string dir = Path(c.dir);
    if (c.half_made) {
      fs::create_directories(dir + "/.factory/bus");
      WriteFile(dir + "/.factory/eeprom.bin", "half");
    }
    std::vector<std::string> args = {"--state", dir, "--stop-after", "0"};
    if (!c.media) args.push_back("--no-media");
    ASSERT_EQ(Run(c.program, args), 0);
    EXPECT_FALSE(fs::exists(dir + "/.factory"));

    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.model = c.model;
    options.state_dir = dir;
    board::Board printer(options);
    const board::PaperPath& paper = printer.paper_path();
    const board::RfTag& tag = printer.rfid().Tag();
    if (c.media) {
      EXPECT_GT(paper.LeadingEdge(), board::Mechanics::kSlitterInLine);
      EXPECT_LT(paper.LeadingEdge(), board::Mechanics::kSlitterOutLine);
      EXPECT_DOUBLE_EQ(paper.WebLength(), board::PaperPath::kNewRollLines);
      EXPECT_TRUE(printer.ribbon().Loaded());
      ASSERT_TRUE(printer.rfid().HasTag());
      EXPECT_EQ(tag.Word(2) >> 16, 0x0608u);  // 6x8 media
      EXPECT_EQ(tag.Word(3), 750u);           // prints left
      tag_uids.insert(std::vector<uint8_t>(tag.uid.begin(), tag.uid.end()));
    } else {
      EXPECT_FALSE(paper.HasWeb());
      EXPECT_TRUE(paper.Pieces().empty());
      EXPECT_FALSE(printer.ribbon().Loaded());
      EXPECT_FALSE(printer.rfid().HasTag());
    }
  }
  EXPECT_EQ(tag_uids.size(), 2u) << "each printer's ribbon has a tag of its own";
}

// A program killed while it moved a new printer in from the factory's
// folder: the next start finishes the move, and the printer is the one made.
TEST_F(PrinterProgram, AFactoryKilledWhileItMovesThePrinterInIsFinishedByTheNextStart) {
  const std::string made = Path("made");
  ASSERT_EQ(Run(FWMAIN_5310, {"--state", made, "--stop-after", "0"}), 0);
  const std::map<std::string, std::string> printer = Snapshot(made);
  const std::string dir = Path("state");
  fs::create_directories(dir + "/.factory");
  int n = 0;
  for (const auto& entry : fs::directory_iterator(made)) {
    const std::string name = entry.path().filename();
    fs::copy(entry.path(), (++n % 2 ? dir + "/" : dir + "/.factory/") + name);
  }
  WriteFile(dir + "/.factory/made", "");
  ASSERT_EQ(Run(FWMAIN_5310, {"--state", dir, "--stop-after", "0"}), 0);
  EXPECT_FALSE(fs::exists(dir + "/.factory"));
  for (const auto& [path, contents] : printer) {
    const std::string name = fs::path(path).filename();
    EXPECT_TRUE(ReadFile(dir + "/" + name) == contents) << name;
  }
}

// The factory sets the serial number over a bus of its own with "Set Serial
// No."; the printer serves it from its next start, on the user's bus.
TEST_F(PrinterProgram, NewPrintersOnOneBusHaveSerialNumbersOfTheirOwnAndSetThemselvesUp) {
  struct Case {
    const char* program;
    int model;
    std::vector<std::string> options;
    char letter;
    uint8_t status;
    uint16_t error;
  };
  const Case cases[] = {{FWMAIN_5360, 5360, {}, 'Y', kPrinterStatusReady, 0},
                        {FWMAIN_5360, 5360, {}, 'Y', kPrinterStatusReady, 0},
                        {FWMAIN_5310, 5310, {"--no-media"}, 'T', kPrinterStatusError, 0x0607}};  // "No Paper"
  std::vector<std::string> dirs;
  std::vector<std::unique_ptr<ChildProgram>> runs;
  for (const Case& c : cases) {
    dirs.push_back(Path("state" + std::to_string(dirs.size() + 1)));
    std::vector<std::string> args = {"--state", dirs.back()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    runs.push_back(Start(c.program, args));
  }
  // Every serial shown on the bus while the printers leave the factory and
  // start.
  std::set<std::string> shown;
  std::vector<usbcable::DeviceInfo> devices(runs.size());
  ASSERT_TRUE(PollUntil(
      [&] {
        for (const usbcable::DeviceInfo& device : usbcable::ListDevices(*bus_)) shown.insert(device.serial);
        for (size_t i = 0; i < runs.size(); ++i) {
          const std::string name = board::UsbDeviceName(cases[i].model, dirs[i]);
          if (usbcable::QueryDevice(*bus_, name, &devices[i]) != usbcable::Status::kOk || !devices[i].present()) {
            return false;
          }
        }
        return true;
      },
      seconds(60)));
  EXPECT_EQ(shown.count("00000000"), 0u) << "a printer before its serial number was set showed on the bus";

  std::set<std::string> serials;
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string& serial = devices[i].serial;
    SCOPED_TRACE(serial);
    ASSERT_EQ(serial.size(), 8u);
    EXPECT_EQ(serial[0], cases[i].letter);
    EXPECT_EQ(serial.find_first_not_of("0123456789", 1), std::string::npos);
    EXPECT_TRUE(runs[i]->Shows("[MAIN] Printer S/N = " + serial)) << "set before the start";
    serials.insert(serial);

    // Up, the printer finds no paper loaded; it loads what is threaded, sets
    // up its ribbon and is ready, or waits for the paper it lacks.
    fwtest::RawUsbHost host(*bus_, devices[i].name);
    ASSERT_TRUE(host.Open());
    const SHostRequestHead request = {static_cast<uint8_t>(kCmdGetStatus), kHostClassQuery, 0};
    SHostReplyHeader reply = {};
    ASSERT_TRUE(PollUntil(
        [&] {
          if (host.BulkWrite(&request, sizeof request) != usbcable::Status::kOk) return false;
          const fwtest::RawUsbHost::Reply answer = host.BulkRead(kHostPacketMax);
          if (answer.data.size() < sizeof reply) return false;
          std::memcpy(&reply, answer.data.data(), sizeof reply);
          return reply.ucStatusCode == cases[i].status;
        },
        seconds(60)));
    EXPECT_EQ(reply.ucStatusCode, cases[i].status);
    EXPECT_EQ(reply.ucErrorGroup << 8 | reply.ucErrorDetail, cases[i].error);
  }
  EXPECT_EQ(serials.size(), runs.size());
  for (auto& run : runs) {
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(), 0);
  }
}

// The printer's status as a host reads it: the status code, then the error
// group and detail (0xFFFFFF: no reply).
uint32_t PrinterStatus(const std::string& bus, const std::string& device) {
  fwtest::RawUsbHost host(bus, device);
  if (!host.Open()) return 0xFFFFFF;
  const SHostRequestHead request = {static_cast<uint8_t>(kCmdGetStatus), kHostClassQuery, 0};
  SHostReplyHeader reply = {};
  if (host.BulkWrite(&request, sizeof request) != usbcable::Status::kOk) return 0xFFFFFF;
  const fwtest::RawUsbHost::Reply answer = host.BulkRead(kHostPacketMax);
  if (answer.data.size() < sizeof reply) return 0xFFFFFF;
  std::memcpy(&reply, answer.data.data(), sizeof reply);
  return static_cast<uint32_t>(reply.ucStatusCode) << 16 | reply.ucErrorGroup << 8 | reply.ucErrorDetail;
}

// A person at a running printer, with lines on its standard input: the
// printer finds the open cover through its switches; the paper and the
// ribbon taken out are gone from the state directory at once, so a kill
// keeps them out; restarted, the person puts new ones in, closes the cover
// and the printer sets them up and is ready. A line that names no action is
// refused on standard error and the program runs on; keys go through the
// remote panel.
TEST_F(PrinterProgram, APersonAtTheConsoleActsOnTheRunningPrinter) {
  struct Case {
    const char* program;
    int model;
  };
  for (const Case& c : {Case{FWMAIN_5360, 5360}, Case{FWMAIN_5310, 5310}}) {
    SCOPED_TRACE(c.program);
    const std::string dir = Path("state" + std::to_string(c.model));
    const std::string device = board::UsbDeviceName(c.model, dir);
    const std::string name = "fwmain" + std::to_string(c.model) + ": ";
    const auto status_is = [&](uint32_t status) {
      return PollUntil([&] { return PrinterStatus(*bus_, device) == status; }, seconds(120));
    };
    std::unique_ptr<ChildProgram> run = Start(c.program, {"--state", dir});
    ASSERT_TRUE(status_is(kPrinterStatusReady << 16));
    run->Say("open-cover");
    EXPECT_TRUE(status_is(kPrinterStatusError << 16 | 0x0601)) << "cover open";
    EXPECT_TRUE(PollUntil(
        [&] { return run->Shows(": shows Cover Open (error 0x0601): close the cover: close-cover\n"); }, seconds(60)))
        << run->Out();
    for (const char* line : {"take-out-paper", "take-out-ribbon", "open-cover sideways", "press clear"}) run->Say(line);
    ASSERT_TRUE(PollUntil([&] { return run->Shows(": pressed clear"); }, seconds(60))) << run->Out();
    for (const char* done : {": opened the front cover", ": took the paper out", ": took the ribbon out"}) {
      EXPECT_TRUE(run->Shows(name)) << run->Out();
      EXPECT_TRUE(run->Shows(done)) << done;
    }
    EXPECT_NE(run->Err().find(name + "'open-cover sideways': the lock is left or right"), std::string::npos)
        << run->Err();
    run->Signal(SIGKILL);
    ASSERT_EQ(run->Wait(), -SIGKILL);
    EXPECT_NE(ReadFile(dir + "/mechanics.txt").find("paper-web 0\n"), std::string::npos);
    EXPECT_NE(ReadFile(dir + "/mechanics.txt").find("locks 0 0 "), std::string::npos);
    EXPECT_EQ(ReadFile(dir + "/ribbon.txt").find("none "), 0u) << "no ribbon";

    run = Start(c.program, {"--state", dir});
    for (const char* line : {"thread-paper", "put-in-ribbon new", "close-cover"}) run->Say(line);
    EXPECT_TRUE(status_is(kPrinterStatusReady << 16)) << run->Out();
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_TRUE(run->Shows(": put in a new 6x8 ribbon (750 prints)")) << run->Out();
  }
}

}  // namespace

// The state directory: every part refuses a stored file it cannot hold by
// name and keeps it, a save is whole or not at all (also when killed
// half-way), a directory in use is refused naming its user, and a device
// write that cannot be saved halts the board.
#include "platform/board/state_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/platform/board/board_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    vcpu::TheCpu().PowerOn();
    dir_ = boardtest::FreshStateDir(std::string("state_files_") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }

  std::unique_ptr<board::Board> Open() {
    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.state_dir = dir_;
    return std::make_unique<board::Board>(options);
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(StateFiles, EveryPartRefusesAFileItCannotHoldByNameAndKeepsIt) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"spi_flash.bin", std::string(1000, '\xFF'), "1000 bytes, but the part holds 4194304 bytes"},
      {"nor.bin", "", "0 bytes, but the part holds 8388608 bytes"},
      {"msp430.bin", std::string(2303, '\xFF'), "2303 bytes, but the part holds 2304 bytes"},
      {"eeprom.bin", std::string(300, '\x30'), "300 bytes, but the part holds 256 or 512 bytes"},
      {"main_pcb.bin", "", "0 bytes, but the part holds 256 or 512 bytes"},
      {"rftag.bin", std::string(289, '\0'), "289 bytes, but the part holds 290 bytes"},
      {"rftag.bin", std::string(290, '\x07'), "not a tag file"},
      {"rtc.txt", "1 0 0 0 1 1\n", "not a clock setting"},
      {"rtc.txt", "1 0 0 0 1 1 0 9\n", "not a clock setting"},
      {"rtc.txt", "1 0 0 0 1 1 256\n", "not a clock setting"},
      {"rtc.txt", "2 0 0 0 1 1 0\n", "not a clock setting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.why);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(File(c.name), c.bytes);
    try {
      Open();
      ADD_FAILURE() << "taken";
    } catch (const board::StateError& e) {
      EXPECT_NE(std::string(e.what()).find(File(c.name) + ": " + c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(File(c.name)), c.bytes);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{c.name});
  }
}

TEST_F(StateFiles, ADirectoryWhereAFileBelongsIsRefused) {
  fs::create_directory(File("eeprom.bin"));
  try {
    Open();
    ADD_FAILURE() << "taken";
  } catch (const board::StateError& e) {
    EXPECT_NE(std::string(e.what()).find(File("eeprom.bin") + ": not a regular file"), std::string::npos) << e.what();
  }
}

TEST_F(StateFiles, AStoredEepromFileGivesThePartItsSize) {
  std::unique_ptr<board::Board> b = Open();
  b->eeproms().eeprom().FitPart(256);
  b->eeproms().eeprom().SetByte(0x10, 0x5A);
  b.reset();
  b = Open();
  EXPECT_EQ(b->eeproms().eeprom().size(), 256u);
  EXPECT_EQ(b->eeproms().eeprom().Byte(0x10), 0x5A);
  EXPECT_EQ(b->eeproms().main_pcb().size(), 512u);
}

// A program killed after a write cycle keeps the word: it is in the file
// at once, whether the part had a file before or not.
TEST_F(StateFiles, AnEepromWriteIsInItsFileAtOnce) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "a stored part" : "a new part");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (stored) WriteFile(File("main_pcb.bin"), std::string(256, '\x11'));
    std::unique_ptr<board::Board> b = Open();
    board::MicrowireEeprom& part = b->eeproms().main_pcb();
    part.SetByte(0x21, 0x5A);
    part.SetByte(0x80, 0xA5);
    std::string expected(part.size(), stored ? '\x11' : '\xFF');
    expected[0x21] = '\x5A';
    expected[0x80] = '\xA5';
    EXPECT_EQ(ReadFile(File("main_pcb.bin")), expected);
  }
}

TEST_F(StateFiles, ASaveReplacesTheFileWholeOrLeavesItAsItWas) {
  const std::string path = File("part.bin");
  board::WriteStateFile(path, std::vector<uint8_t>(100, 1));
  board::WriteStateFile(path, std::vector<uint8_t>(10, 2));
  EXPECT_EQ(ReadFile(path), std::string(10, '\x02'));
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"part.bin"});

  fs::create_directory(path + ".new");  // the new file cannot be made
  try {
    board::WriteStateFile(path, std::vector<uint8_t>(10, 3));
    ADD_FAILURE() << "saved";
  } catch (const board::StateError& e) {
    EXPECT_NE(std::string(e.what()).find(path + ": cannot be saved"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(path), std::string(10, '\x02'));
}

TEST_F(StateFiles, ASaveKilledHalfWayLeavesTheOldFileOrTheNewOne) {
  const std::string path = File("spi_flash.bin");
  const std::vector<uint8_t> first(4u << 20, 0xAA);
  const std::vector<uint8_t> second(4u << 20, 0x55);
  board::WriteStateFile(path, first);
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 random(seed);
    const pid_t saver = ::fork();
    if (saver == 0) {
      try {
        for (int i = 0;; ++i) board::WriteStateFile(path, i % 2 ? first : second);
      } catch (const board::StateError&) {
        ::_exit(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(1000, 30000)(random)));
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    const std::string stored = ReadFile(path);
    EXPECT_TRUE(stored == std::string(first.begin(), first.end()) ||
                stored == std::string(second.begin(), second.end()))
        << "seed " << seed << ": " << stored.size() << " bytes";
  }
}

TEST_F(StateFiles, ADirectoryInUseIsRefusedNamingItsUserAndFreedWithTheBoard) {
  std::unique_ptr<board::Board> first = Open();
  try {
    board::BoardOptions options;
    options.state_dir = dir_;
    board::Board second(options);
    ADD_FAILURE() << "two boards on one directory";
  } catch (const board::StateError& e) {
    EXPECT_NE(std::string(e.what()).find("state directory " + dir_ + " is in use by "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos) << e.what();
  }
  first.reset();
  EXPECT_NO_THROW(Open());
}

TEST_F(StateFiles, AStatePathThatIsNoDirectoryIsRefused) {
  const std::string path = File("notes.txt");
  WriteFile(path, "mine");
  board::BoardOptions options;
  options.state_dir = path;
  try {
    board::Board b(options);
    ADD_FAILURE() << "taken";
  } catch (const board::StateError& e) {
    EXPECT_EQ(std::string(e.what()), "state directory " + path + " is not a directory");
  }
  EXPECT_EQ(ReadFile(path), "mine");
}

TEST_F(StateFiles, ADeviceWriteThatCannotBeSavedHaltsTheBoardWithTheReason) {
  std::unique_ptr<board::Board> b = Open();
  fs::create_directory(File("rtc.txt.new"));  // the clock's next save fails
  board::RegWrite32(0x01C2306C, 0x83E70B13);  // unlock the clock
  board::RegWrite32(0x01C23070, 0x95A4F1E0);
  EXPECT_THROW(board::RegWrite32(0x01C23000, 0x30), vcpu::CpuStop);
  EXPECT_EQ(vcpu::TheCpu().PendingStop(), vcpu::StopReason::kHalt);
  EXPECT_NE(vcpu::TheCpu().StopText().find(File("rtc.txt") + ": cannot be saved"), std::string::npos)
      << vcpu::TheCpu().StopText();
  fs::remove(File("rtc.txt.new"));
}

TEST_F(StateFiles, APartThatCannotBeSavedLeavesTheOthersSaved) {
  std::unique_ptr<board::Board> b = Open();
  fs::create_directory(File("rtc.txt.new"));
  try {
    b->Persist();
    ADD_FAILURE() << "saved";
  } catch (const board::StateError& e) {
    EXPECT_NE(std::string(e.what()).find(File("rtc.txt") + ": cannot be saved"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fs::file_size(File("spi_flash.bin")), board::SpiNorFlash::kSize);
  EXPECT_EQ(fs::file_size(File("eeprom.bin")), 512u);
  fs::remove(File("rtc.txt.new"));
}

}  // namespace
